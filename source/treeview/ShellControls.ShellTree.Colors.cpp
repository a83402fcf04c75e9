// The shell tree's node colours: each node's own text colour and style, compressed items in blue and
// encrypted ones in green, and the selection's highlight.
#include "treeview/ShellControls.ShellTree.h"

#include "classlib/Themes.h"

namespace navora {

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
