// SanitizeNoteHtml: gumbo builds the tree an HTML5 browser would; the allow-listed part of it is
// written back by the serialisation rules. The walk keeps its own stack, so a deeply nested body
// cannot exhaust the thread's.
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "korvalen/model/note_html.h"
#include "korvalen/model/text.h"

namespace korvalen::model {
namespace {

enum class Kind {
  kDrop,     // left out with everything inside it
  kUnwrap,   // left out, its content kept in its place
  kBlock,    // kept; holds blocks or inline content
  kTextual,  // kept block whose content is inline only (p, h1-h6, pre)
  kInline,   // kept inline element
};

// Older spellings of the schema's marks, written as the schema's own so their meaning stays.
GumboTag SchemaTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_B:
      return GUMBO_TAG_STRONG;
    case GUMBO_TAG_I:
      return GUMBO_TAG_EM;
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
      return GUMBO_TAG_S;
    default:
      return tag;
  }
}

Kind KindOf(const GumboNode& node) {
  if (node.v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return Kind::kDrop;  // svg, math
  switch (SchemaTag(node.v.element.tag)) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
      return Kind::kTextual;
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_HR:
      return Kind::kBlock;
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_S:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_A:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_IMG:
      return Kind::kInline;
    // Content that is not text of the document: code, styles, frames, media, form controls.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
      return Kind::kDrop;
    default:
      return Kind::kUnwrap;
  }
}

bool IsUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) {
           return p == std::tolower(static_cast<unsigned char>(c));
         });
}

bool IsWebAddress(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool IsAllowedHref(std::string_view url) {
  constexpr std::string_view kItem = "/item/";
  return IsWebAddress(url) || StartsWithNoCase(url, "mailto:") || StartsWithNoCase(url, "tel:") ||
         (url.starts_with(kItem) && IsUuid(url.substr(kItem.size())));
}

// Whether the attribute stays on the element, for the attributes the schema has values for.
bool KeepsAttribute(GumboTag tag, std::string_view name, std::string_view value) {
  if (tag != GUMBO_TAG_A && tag != GUMBO_TAG_IMG) return false;
  if (name == "data-variant") return IsUuid(value);
  if (tag == GUMBO_TAG_A) {
    if (name == "href") return IsAllowedHref(value);
    if (name == "data-item") return IsUuid(value);
    return name == "data-label";
  }
  if (tag == GUMBO_TAG_IMG) {
    if (name == "src") return IsWebAddress(value);
    if (name == "data-file") return IsUuid(value);
  }
  return false;
}

const GumboAttribute* AttributeAt(const GumboElement& e, unsigned i) {
  return static_cast<const GumboAttribute*>(e.attributes.data[i]);
}

bool HasAllowedHref(const GumboElement& e) {
  const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href");
  return href && IsAllowedHref(href->value);
}

// What an element's children may become, by the kept elements around them.
struct Context {
  bool inline_only = false;  // inside p, h1-h6, pre or an inline element
  bool in_link = false;      // inside an a
  bool in_list = false;      // the nearest kept ancestor is ul or ol
};

class Writer {
 public:
  explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

  void Text(std::string_view text) {
    // The parser drops a line feed right after <pre>: one more keeps the text's own.
    if (after_pre_ && text.starts_with('\n')) out_ += '\n';
    after_pre_ = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '&') {
        out_ += "&amp;";
      } else if (c == '<') {
        out_ += "&lt;";
      } else if (c == '>') {
        out_ += "&gt;";
      } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
        out_ += "&nbsp;";
        ++i;
      } else if (c != '\0') {
        out_ += c;
      }
    }
  }

  void StartTag(const GumboElement& e) {
    after_pre_ = false;
    out_ += '<';
    out_ += gumbo_normalized_tagname(SchemaTag(e.tag));
    const bool link = e.tag == GUMBO_TAG_A && HasAllowedHref(e);
    bool has_target = false, has_rel = false;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const GumboAttribute& a = *AttributeAt(e, i);
      const std::string_view name = a.name;
      if (link && name == "target") {
        Attribute(name, "_blank");
        has_target = true;
      } else if (link && name == "rel") {
        Attribute(name, "noopener noreferrer");
        has_rel = true;
      } else if (KeepsAttribute(e.tag, name, a.value)) {
        Attribute(name, a.value);
      }
    }
    if (link && !has_target) Attribute("target", "_blank");
    if (link && !has_rel) Attribute("rel", "noopener noreferrer");
    out_ += '>';
    after_pre_ = e.tag == GUMBO_TAG_PRE;
  }

  void EndTag(const GumboElement& e) {
    after_pre_ = false;
    out_ += "</";
    out_ += gumbo_normalized_tagname(SchemaTag(e.tag));
    out_ += '>';
  }

  std::string Take() { return std::move(out_); }

 private:
  void Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '&') {
        out_ += "&amp;";
      } else if (c == '"') {
        out_ += "&quot;";
      } else if (c == '<') {
        out_ += "&lt;";
      } else if (c == '>') {
        out_ += "&gt;";
      } else if (c == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xA0') {
        out_ += "&nbsp;";
        ++i;
      } else if (c != '\0') {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool after_pre_ = false;
};

bool IsVoid(GumboTag tag) {
  return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG;
}

// Whether an allowed element is kept where it stands: a kept element must read back as the same
// tree, which the parser does not give for a block inside inline content (it closes the
// paragraph), an li outside a list or an a inside an a.
bool KeptHere(const GumboElement& e, Kind kind, const Context& c) {
  if (kind != Kind::kInline && c.inline_only) return false;
  if (e.tag == GUMBO_TAG_LI && !c.in_list) return false;
  if (e.tag == GUMBO_TAG_A && c.in_link) return false;
  return true;
}

Context ChildContext(const GumboElement& e, Kind kind, const Context& c) {
  return {.inline_only = c.inline_only || kind != Kind::kBlock,
          .in_link = c.in_link || e.tag == GUMBO_TAG_A,
          .in_list = e.tag == GUMBO_TAG_UL || e.tag == GUMBO_TAG_OL};
}

struct Frame {
  const GumboVector* children;
  unsigned next = 0;
  Context context;
  const GumboElement* kept = nullptr;  // its end tag is written when the frame is done
};

std::string Serialise(const GumboNode& root, std::size_t reserve) {
  Writer w(reserve);
  std::vector<Frame> stack{{&root.v.element.children}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.children->length) {
      if (f.kept) w.EndTag(*f.kept);
      stack.pop_back();
      continue;
    }
    const GumboNode& node = *static_cast<const GumboNode*>(f.children->data[f.next++]);
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE) {
      w.Text(node.v.text.text);
      continue;
    }
    if (node.type != GUMBO_NODE_ELEMENT) continue;  // comments, CDATA, templates
    const GumboElement& e = node.v.element;
    const Kind kind = KindOf(node);
    if (kind == Kind::kDrop) continue;
    const Context context = f.context;
    if (kind == Kind::kUnwrap || !KeptHere(e, kind, context)) {
      stack.push_back({&e.children, 0, context});
      continue;
    }
    w.StartTag(e);
    if (!IsVoid(e.tag)) stack.push_back({&e.children, 0, ChildContext(e, kind, context), &e});
  }
  return w.Take();
}

bool IsVoidName(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "base",  "br",     "col",    "embed",
                                               "hr",   "img",   "input",  "keygen", "link",
                                               "meta", "param", "source", "track",  "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// Whether the tree gumbo would build may nest deeper than `limit`. Its work grows with the depth
// times the number of tags (scope checks walk the open elements), so a body of tens of thousands
// of unclosed tags would hold a thread for seconds. The estimate follows the tags as a stack and
// closes an element only for the end tag of the innermost one, so it never counts less than the
// parser's nesting; a table counts for the rows and sections the parser adds.
bool MayNestDeeperThan(std::string_view html, std::size_t limit) {
  std::vector<std::string> open;
  std::size_t implied = 0;
  for (std::size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    const bool end = html[i + 1] == '/';
    std::size_t n = i + 1 + (end ? 1 : 0);
    std::string name;
    while (n < html.size() && std::isalnum(static_cast<unsigned char>(html[n]))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[n++])));
    }
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
    if (end) {
      if (!open.empty() && open.back() == name) open.pop_back();
      continue;
    }
    if (IsVoidName(name)) continue;
    if (name == "table") implied += 2;
    open.push_back(std::move(name));
    if (open.size() + implied > limit) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> SanitizeNoteHtml(std::string_view html) {
  if (!Utf16Length(html) || MayNestDeeperThan(html, kMaxNoteHtmlDepth)) return std::nullopt;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // each recorded error copies the open elements: quadratic memory
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out = Serialise(*output->root, html.size() + html.size() / 8);
  gumbo_destroy_output(&options, output);
  return out;
}

}  // namespace korvalen::model
