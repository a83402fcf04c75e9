/*
 * Takes the search-query COM interfaces from the toolchain's own structuredquery.h when that
 * header exists, and otherwise declares them by hand. In the hand-written branch,
 * IQueryParserManager creates an IQueryParser, whose Parse gives an IQuerySolution, and GetQuery
 * on that gives the condition tree. The objects behind these interfaces are implemented by
 * Windows, so method order, signatures, enum numbers and identifiers are a binary contract.
 */
#pragma once
// Declarations the MinGW-w64 SDK headers lack, from their documented values. Add them here as they are
// needed, each with the header of the Windows SDK that declares it.

#include <windows.h>
#include <shlobj.h>

// ---- structuredquery.h: the query parser that turns search text into a condition tree ----
#if __has_include(<structuredquery.h>)
#include <structuredquery.h>
#else
#include <objidl.h>
#include <propidl.h>
#include <structuredquerycondition.h>

// The number, not the name, reaches the parser through SetOption and GetOption, so existing values
// must stay as they are. A call takes one option; these are not bits to combine.
typedef enum tagSTRUCTURED_QUERY_SINGLE_OPTION {
    SQSO_SCHEMA = 0,
    SQSO_LOCALE_WORD_BREAKING = 1,
    SQSO_WORD_BREAKER = 2,
    SQSO_NATURAL_SYNTAX = 3,
    SQSO_AUTOMATIC_WILDCARD = 4,
    SQSO_TRACE_LEVEL = 5,
    SQSO_LANGUAGE_KEYWORDS = 6,
    SQSO_SYNTAX = 7,
    SQSO_TIME_ZONE = 8,
    SQSO_IMPLICIT_CONNECTOR = 9,
    SQSO_CONNECTOR_CASE = 10,
} STRUCTURED_QUERY_SINGLE_OPTION;

// For SetMultiOption, which takes a string key beside the option, unlike SetOption.
typedef enum tagSTRUCTURED_QUERY_MULTIOPTION {
    SQMO_VIRTUAL_PROPERTY = 0,
    SQMO_DEFAULT_PROPERTY = 1,
    SQMO_GENERATOR_FOR_TYPE = 2,
    SQMO_MAP_PROPERTY = 3,
} STRUCTURED_QUERY_MULTIOPTION;

// Separate bits for IConditionFactory::Resolve: 0x0001 | 0x0010 gives 0x0011. In C++ the
// combination is an int, so it needs a cast back to this type before it can be passed.
typedef enum STRUCTURED_QUERY_RESOLVE_OPTION {
    SQRO_DEFAULT = 0,
    SQRO_DONT_RESOLVE_DATETIME = 0x0001,
    SQRO_ALWAYS_ONE_INTERVAL = 0x0002,
    SQRO_DONT_SIMPLIFY_CONDITION_TREES = 0x0004,
    SQRO_DONT_MAP_RELATIONS = 0x0008,
    SQRO_DONT_RESOLVE_RANGES = 0x0010,
    SQRO_DONT_REMOVE_UNRESTRICTED_KEYWORDS = 0x0020,
    SQRO_DONT_SPLIT_WORDS = 0x0040,
    SQRO_IGNORE_PHRASE_ORDER = 0x0080,
    SQRO_ADD_VALUE_TYPE_FOR_PLAIN_VALUES = 0x0100,
    SQRO_ADD_ROBUST_ITEM_NAME = 0x0200,
} STRUCTURED_QUERY_RESOLVE_OPTION;

// For the manager's SetOption; the numbers overlap those of the parser's options, so the two enums
// cannot be interchanged.
typedef enum tagQUERY_PARSER_MANAGER_OPTION {
    QPMO_SCHEMA_BINARY_NAME = 0,
    QPMO_PRELOCALIZED_SCHEMA_BINARY_PATH = 1,
    QPMO_UNLOCALIZED_SCHEMA_BINARY_PATH = 2,
    QPMO_LOCALIZED_SCHEMA_BINARY_PATH = 3,
    QPMO_APPEND_LCID_TO_LOCALIZED_PATH = 4,
    QPMO_LOCALIZER_SUPPORT = 5,
} QUERY_PARSER_MANAGER_OPTION;

// Incomplete types are enough for the pointers passed below. IQuerySolution is completed further
// down; a call through one of the others would first need its full declaration.
struct IEntity;
struct ISchemaProvider;
struct ITokenCollection;
struct IQuerySolution;

// COM calls go by position in the virtual table: after IUnknown's slots 0 to 2, MakeNot is slot 3
// and Resolve slot 6. Adding or removing a method here also shifts the slots of IQuerySolution,
// which derives from it.
struct IConditionFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE MakeNot(ICondition* pcSub, BOOL fSimplify, ICondition** ppcResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeAndOr(CONDITION_TYPE ct, IEnumUnknown* peuSubs, BOOL fSimplify,
                                                ICondition** ppcResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeLeaf(LPCWSTR pszPropertyName, CONDITION_OPERATION cop,
                                               LPCWSTR pszValueType, const PROPVARIANT* ppropvar,
                                               IRichChunk* pPropertyNameTerm, IRichChunk* pOperationTerm,
                                               IRichChunk* pValueTerm, BOOL fExpand, ICondition** ppcResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resolve(ICondition* pc, STRUCTURED_QUERY_RESOLVE_OPTION sqro,
                                              const SYSTEMTIME* pstReferenceTime, ICondition** ppcResolved) = 0;
};

// The inherited factory methods come first, so GetQuery is slot 7 (3 + 4). Interfaces returned
// through the out parameters are the caller's to release, and the string is freed with
// CoTaskMemFree.
struct IQuerySolution : public IConditionFactory {
    virtual HRESULT STDMETHODCALLTYPE GetQuery(ICondition** ppQueryNode, IEntity** ppMainType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrors(REFIID riid, void** ppParseErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLexicalData(LPWSTR* ppszInputString, ITokenCollection** ppTokens,
                                                     LCID* plcid, IUnknown** ppWordBreaker) = 0;
};

struct IQueryParser : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Parse(LPCWSTR pszInputString, IEnumUnknown* pCustomProperties,
                                            IQuerySolution** ppSolution) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOption(STRUCTURED_QUERY_SINGLE_OPTION option,
                                                const PROPVARIANT* pOptionValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOption(STRUCTURED_QUERY_SINGLE_OPTION option, PROPVARIANT* pOptionValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMultiOption(STRUCTURED_QUERY_MULTIOPTION option, LPCWSTR pszOptionKey,
                                                     const PROPVARIANT* pOptionValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSchemaProvider(ISchemaProvider** ppSchemaProvider) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestateToString(ICondition* pCondition, BOOL fUseEnglish,
                                                      LPWSTR* ppszQueryString) = 0;
    virtual HRESULT STDMETHODCALLTYPE ParsePropertyValue(LPCWSTR pszPropertyName, LPCWSTR pszInputString,
                                                         IQuerySolution** ppSolution) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestatePropertyValueToString(ICondition* pCondition, BOOL fUseEnglish,
                                                                   LPWSTR* ppszPropertyName,
                                                                   LPWSTR* ppszQueryString) = 0;
};

// CreateLoadedParser returns the parser through a void**, so riid must name the interface type of
// the pointer passed in.
struct IQueryParserManager : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateLoadedParser(LPCWSTR pszCatalog, LANGID langidForKeywords, REFIID riid,
                                                         void** ppQueryParser) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitializeOptions(BOOL fUnderstandNQS, BOOL fAutoWildCard,
                                                        IQueryParser* pQueryParser) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOption(QUERY_PARSER_MANAGER_OPTION option,
                                                const PROPVARIANT* pOptionValue) = 0;
};

// Ties the identifiers to their types so that __uuidof and IID_PPV_ARGS work with MinGW. The macro
// specialises a template, so these lines must stay at global scope.
__CRT_UUID_DECL(IConditionFactory, 0xA5EFE073, 0xB16F, 0x474F, 0x9F, 0x3E, 0x9F, 0x8B, 0x49, 0x7A, 0x3E, 0x08)
__CRT_UUID_DECL(IQuerySolution, 0xD6EBC66B, 0x8921, 0x4193, 0xAF, 0xDD, 0xA1, 0x78, 0x9F, 0xB7, 0xFF, 0x57)
__CRT_UUID_DECL(IQueryParser, 0x2EBDEE67, 0x3505, 0x43F8, 0x99, 0x46, 0xEA, 0x44, 0xAB, 0xC8, 0xE5, 0xB0)
__CRT_UUID_DECL(IQueryParserManager, 0xA879E3C4, 0xAF77, 0x44FB, 0x8F, 0x37, 0xEB, 0xD1, 0x48, 0x7C, 0xF9, 0x20)

// CLSID_QueryParserManager
inline constexpr CLSID kClsidQueryParserManager = {0x5088B39A, 0x29B4, 0x4D9D,
                                                   {0x82, 0x45, 0x4E, 0xE2, 0x89, 0x22, 0x2F, 0x66}};
#endif

#if __has_include(<structuredquery.h>)
inline constexpr CLSID kClsidQueryParserManager = CLSID_QueryParserManager;
#endif
