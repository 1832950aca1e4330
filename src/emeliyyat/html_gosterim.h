// Markup values as HTML: the rendering of a markup node (`value_to_html`)
// and of one child (`html_children_to_html`), its text content
// (`html_node_inner_text`), HTML escaping (`html_escape`) and the mapping of
// the attribute names written in the language to HTML names
// (`html_attribute_name`).
//
// Only the display of an object (its `mətnƏt`) runs script code here; its
// failure ends the rendering and no partial HTML is returned. Lists and
// attribute tables are copied out before their elements are shown, so such
// a method may change them. A node met again inside itself renders as
// "...", so no markup value makes rendering recurse without end.
#pragma once

#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

struct HtmlNodeRecord;

// "<tag attrs>children</tag>", "<tag attrs>" for a void element, the
// children alone for a fragment (an empty tag).
Result<std::string> value_to_html(Interpreter& interp, const HtmlNodeRecord& node);
// One child: nothing for `boş` and `yanlış`, texts escaped, lists and
// tuples flattened, nodes rendered, anything else its escaped display.
Result<std::string> html_children_to_html(Interpreter& interp, const Value& child);
// The same, appended; on failure `out` holds a partial text to discard.
Flow append_node_html(Interpreter& interp, const HtmlNodeRecord& node, std::string& out);

// & < > " ' as &amp; &lt; &gt; &quot; &#39;; everything else unchanged.
std::string html_escape(std::string_view text);
void append_html_escaped(std::string& out, std::string_view text);

// Texts unescaped, nested nodes by their own text, any other child by its
// display ("boş", "doğru", a bracketed list).
Result<std::string> html_node_inner_text(Interpreter& interp, const HtmlNodeRecord& node);

// "sinif" → "class", "söndürülüb" → "disabled", … (21 names, compared
// byte for byte); any other name unchanged.
std::string_view html_attribute_name(std::string_view name);

// Whether a name may stand as an attribute name in the output: not empty,
// and free of white space, control characters and " ' > / =. Names taken
// from data (a spread dictionary) are checked, so data cannot change the
// markup around them.
bool html_attribute_name_valid(std::string_view name);

}  // namespace sirav
