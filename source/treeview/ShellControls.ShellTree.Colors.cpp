// The shell tree's node colours: each node's own text colour and style, compressed items in blue and
// encrypted ones in green, and the selection's highlight.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Themes.h"

namespace navora {

void TKivShellTree::LoadColorFlags(TKivShellTreeNode* pNode)
{
    if (!(ColorCompressed() || ColorEncrypted()) || !pNode->AbsoluteItemIdList())
        return;
    const std::wstring path = pNode->AbsoluteItemIdList()->Path();
    if (path.empty())
        return;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    std::uint16_t flags = pNode->Flags() & ~(TKivShellTreeNode::nfCompressed | TKivShellTreeNode::nfEncrypted);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_COMPRESSED)
            flags |= TKivShellTreeNode::nfCompressed;
        if (attributes & FILE_ATTRIBUTE_ENCRYPTED)
            flags |= TKivShellTreeNode::nfEncrypted;
    }
    pNode->SetFlags(flags);
}

bool TKivShellTree::CustomDrawItem(classlib::TTreeNode* Node, classlib::TCustomDrawState State,
                                   classlib::TCustomDrawStage Stage, bool& PaintImages)
{
    const bool drawDefault = TCustomTreeView::CustomDrawItem(Node, State, Stage, PaintImages);
    if (Stage != classlib::cdPrePaint || !drawDefault)
        return drawDefault;
    auto* node = static_cast<TKivShellTreeNode*>(Node);
    classlib::TCustomStyleServices& styles = classlib::StyleServices();
    const bool selected = State.Contains(classlib::cdsSelected);

    classlib::TColor text = node->TextColor() == classlib::clWindowText ? Font().Color() : node->TextColor();
    bool marked = false;
    if (ColorCompressed() && node->IsCompressed()) {
        text = classlib::clBlue;
        marked = true;
    } else if (ColorEncrypted() && node->IsEncrypted()) {
        text = classlib::clGreen;
        marked = true;
    }
    if (!styles.IsSystemStyle())
        text = styles.GetStyleFontColor(classlib::sfTreeItemTextNormal);
    // With the system's style the theme draws a selected row itself; only a marked one keeps its colour.
    if (!marked && !(styles.Enabled() && !(selected && styles.IsSystemStyle())))
        return drawDefault;
    Canvas().Font().SetColor(text);
    if (!node->TextStyle().Empty())
        Canvas().Font().SetStyle(node->TextStyle());
    Canvas().Brush().SetColor(selected ? classlib::clHighlight : Color());
    return drawDefault;
}

} // namespace navora
