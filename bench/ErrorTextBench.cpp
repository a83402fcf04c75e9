// The HRESULT check with its error text against a bare FormatMessageW loop over the same codes.
#include "BenchHarness.h"
#include "shell/NavoraErrors.h"

#include <windows.h>

#include <vector>

int main()
{
    std::vector<HRESULT> codes;
    // Gives 2,000 codes, 2 to 2001. None is 0, so each becomes a failure HRESULT, 2 for example
    // 0x80070002.
    for (DWORD code = 2; code < 2002; ++code)
        codes.push_back(HRESULT_FROM_WIN32(code));
    // Volatile, so the compiler must keep the writes and with them the text lengths both sides
    // produce.
    volatile size_t sink = 0;

    bench::Compare(
        "CheckHResult with error text", "a bare FormatMessageW loop over the same codes",
        [&] {
            for (HRESULT hr : codes) {
                try {
                    navora::CheckHResult(hr);
                } catch (const navora::ENavoraError& e) {
                    sink = sink + e.Message().size();
                }
            }
        },
        [&] {
            wchar_t buffer[1024];
            for (HRESULT hr : codes) {
                // HRESULT_CODE takes the low 16 bits back out, so 0x80070002 asks for message 2. A
                // code without a system message returns 0 and adds nothing.
                DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                              HRESULT_CODE(hr), 0, buffer, 1023, nullptr);
                sink = sink + length;
            }
        });
    return 0;
}
