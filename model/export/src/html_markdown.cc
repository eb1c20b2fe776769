/*
 * Turns HTML into Markdown by a recursive walk over gumbo's parse tree. Blocks gathers
 * neighbouring inline children into one run and hands block elements to Block, which comes back to
 * Blocks for quotes, list items and plain containers. Inline appends to the run with text already
 * escaped and line breaks held as marks; FinishInline then settles the white space. Line starts
 * are escaped after that, because only then is it known where lines begin. Nodes and attribute
 * views belong to the gumbo output, so the walk must end before that output is destroyed.
 */
#include "html_markdown.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace korvalen::data_export::internal {
namespace {

// Inline turns control characters in text nodes into spaces, so such text cannot bring in a mark
// of its own.
constexpr char kLineBreak = '\x01';  // a <br>, kept apart from collapsible white space

// The view points into the parse tree and lives only as long as it does. A missing attribute and
// an empty one both give an empty view.
std::string_view Attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
  return attribute == nullptr ? std::string_view() : std::string_view(attribute->value);
}

// Decides where a paragraph ends: a tag listed here closes the current inline run in Blocks, and
// one not listed, unknown tags included, joins it.
bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
      return true;
    default:
      return false;
  }
}

// These tags are not blocks, so they reach Inline, which drops them with their contents.
bool IsSkipped(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD ||
         tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_NOSCRIPT;
}

// Markdown characters that would change the meaning of plain text.
std::string EscapeInline(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// A line that would start a heading, a quote, a list or a rule is escaped.
std::string EscapeLineStart(std::string line) {
  if (line.empty()) return line;
  const char first = line.front();
  // '*' needs no test here because EscapeInline has already escaped it. '=' counts because a line
  // of them would make the line above a heading. A sign matters only when alone or before a space:
  // "- a" becomes "\- a", while "-5" stays.
  if (first == '#' || first == '>' || first == '=' ||
      ((first == '-' || first == '+') && (line.size() == 1 || line[1] == ' '))) {
    return "\\" + line;
  }
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  // The backslash goes between number and mark, as a digit cannot be escaped: "1. May" becomes
  // "1\. May". A line of digits alone, such as "2024", is left as it is.
  if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    line.insert(digits, "\\");
  }
  return line;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos and substr stops at the end of the text. An empty text gives
    // one empty line, and "a\n" gives "a" and an empty line.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \n");
  return std::string(text.substr(first, last - first + 1));
}

std::string PrefixLines(const std::string& text, std::string_view first, std::string_view rest) {
  std::string out;
  bool first_line = true;
  for (const std::string& line : SplitLines(text)) {
    if (!first_line) out += '\n';
    const std::string_view prefix = first_line ? first : rest;
    // An empty line gets its prefix without trailing spaces: "> " becomes ">", which holds a quote
    // together, and a pure indent becomes nothing because npos + 1 wraps to 0.
    out += line.empty() ? std::string(prefix.substr(0, prefix.find_last_not_of(' ') + 1))
                        : std::string(prefix) + line;
    first_line = false;
  }
  return out;
}

// Gives text without escaping or collapsing, for code, where Markdown shows backslashes literally.
void RawText(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
      node->type == GUMBO_NODE_CDATA) {
    out += node->v.text.text;
  } else if (node->type == GUMBO_NODE_ELEMENT) {
    if (node->v.element.tag == GUMBO_TAG_BR) out += '\n';
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      RawText(static_cast<const GumboNode*>(children.data[i]), out);
    }
  }
}

bool HasParagraph(const GumboNode* node) {
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    // Only direct children count, so a paragraph inside a nested list does not make the outer item
    // loose.
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_P) return true;
  }
  return false;
}

// The longest run of `c` in `text`.
std::size_t LongestRun(std::string_view text, char c) {
  std::size_t longest = 0, run = 0;
  for (char x : text) {
    run = x == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

class Converter {
 public:
  explicit Converter(const FileImageLink& file_image_link) : file_image_link_(file_image_link) {}

  // The children of `node` as Markdown blocks, separated by blank lines unless `separator`
  // says otherwise.
  std::string Blocks(const GumboNode* node, std::string_view separator = "\n\n") {
    std::vector<std::string> blocks;
    std::string inline_run;
    // White space between two block tags also lands in the run; it comes out of FinishInline empty
    // and adds no block.
    auto flush = [&] {
      std::string paragraph = FinishInline(inline_run);
      inline_run.clear();
      if (!paragraph.empty()) blocks.push_back(EscapeParagraph(paragraph));
    };
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_ELEMENT && IsBlock(child->v.element.tag)) {
        // Text before the block must be stored first to keep document order.
        flush();
        std::string block = Block(child);
        if (!block.empty()) blocks.push_back(std::move(block));
      } else {
        Inline(child, inline_run);
      }
    }
    flush();
    std::string out;
    for (const std::string& block : blocks) {
      if (!out.empty()) out += separator;
      out += block;
    }
    return out;
  }

 private:
  std::string Block(const GumboNode* node) {
    const GumboTag tag = node->v.element.tag;
    switch (tag) {
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: {
        std::string text = InlineOf(node);
        // A heading is a single line, so the newline of a hard break would cut it short.
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (text.empty()) return {};
        // The heading tags are consecutive in gumbo's enum: H3 gives 2 + 1 = 3 signs.
        return std::string(tag - GUMBO_TAG_H1 + 1, '#') + " " + text;
      }
      case GUMBO_TAG_P:
        return EscapeParagraph(InlineOf(node));
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        return List(node, tag == GUMBO_TAG_OL);
      case GUMBO_TAG_PRE:
        return Fence(node);
      case GUMBO_TAG_BLOCKQUOTE: {
        const std::string inner = Blocks(node);
        return inner.empty() ? inner : PrefixLines(inner, "> ", "> ");
      }
      case GUMBO_TAG_HR:
        // Blocks in a tight list item are joined by a single newline, where a line of dashes would
        // turn the text above into a heading.
        return "* * *";
      default:
        return Blocks(node);
    }
  }

  std::string List(const GumboNode* node, bool ordered) {
    std::string out;
    int number = 1;
    if (ordered) {
      const std::string_view start = Attribute(node, "start");
      // At most eight digits pass, so stoi cannot overflow. Any other value, such as "-3", leaves
      // the count starting at 1.
      if (!start.empty() && std::all_of(start.begin(), start.end(), ::isdigit) &&
          start.size() < 9) {
        number = std::stoi(std::string(start));
      }
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_LI) continue;
      const std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
      if (!out.empty()) out += '\n';
      // A list item made of paragraphs is loose; text with a nested list stays tight.
      const std::string_view separator = HasParagraph(child) ? "\n\n" : "\n";
      // Later lines are indented by the width of the marker so that they stay inside the item: two
      // spaces after "- ", four after "10. ".
      out += PrefixLines(Blocks(child, separator), marker, std::string(marker.size(), ' '));
    }
    return out;
  }

  std::string Fence(const GumboNode* node) {
    std::string code;
    RawText(node, code);
    // The closing fence brings its own newline, so one at the end of the code would show as an
    // extra blank line.
    if (!code.empty() && code.back() == '\n') code.pop_back();
    std::string language;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_CODE) {
        const std::string_view cls = Attribute(child, "class");
        // The prefix is 9 characters long and the name runs to the next space: in "language-cpp
        // hljs" the space is at 12, so 3 characters are taken, "cpp".
        if (cls.starts_with("language-")) {
          language = std::string(cls.substr(9, cls.find(' ') == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : cls.find(' ') - 9));
        }
      }
    }
    // The fence must be longer than any run of backticks inside, or the code would close it: a run
    // of three gives a fence of four.
    const std::string fence(std::max<std::size_t>(3, LongestRun(code, '`') + 1), '`');
    return fence + language + "\n" + code + "\n" + fence;
  }

  std::string InlineOf(const GumboNode* node) {
    std::string run;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      Inline(static_cast<const GumboNode*>(children.data[i]), run);
    }
    return FinishInline(run);
  }

  // Collapses white space, turns line-break marks into Markdown hard breaks, trims.
  static std::string FinishInline(const std::string& run) {
    std::string collapsed;
    for (char c : run) {
      const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
      // White space is dropped at the start, after a space and after a break, and the test below
      // removes a space before a break. "a <br> b" thus becomes "a", the mark and "b".
      if (space &&
          (collapsed.empty() || collapsed.back() == ' ' || collapsed.back() == kLineBreak)) {
        continue;
      }
      if (c == kLineBreak && !collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
      collapsed += space ? ' ' : c;
    }
    std::string out;
    // Two spaces before a newline are Markdown's hard break. Breaks at either end separate
    // nothing: the loop below removes trailing ones and the last Trim leading ones.
    for (char c : Trim(collapsed)) out += c == kLineBreak ? std::string("  \n") : std::string(1, c);
    while (out.ends_with("  \n")) out.resize(out.size() - 3);
    return Trim(out);
  }

  static std::string EscapeParagraph(const std::string& paragraph) {
    std::string out;
    // Each line is checked, not just the first, because text after a hard break could also begin
    // with "# ".
    for (const std::string& line : SplitLines(paragraph)) {
      if (!out.empty()) out += '\n';
      out += EscapeLineStart(line);
    }
    return out;
  }

  void Inline(const GumboNode* node, std::string& out) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      for (char c : EscapeInline(node->v.text.text)) {
        // Without the unsigned cast, UTF-8 bytes above 0x7F could be negative where char is signed
        // and would turn into spaces. Newlines and tabs pass, since FinishInline collapses them.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? ' ' : c;
      }
      return;
    }
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboTag tag = node->v.element.tag;
    if (IsSkipped(tag)) return;
    switch (tag) {
      case GUMBO_TAG_BR:
        out += kLineBreak;
        return;
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
        Wrap(node, "**", out);
        return;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
        Wrap(node, "_", out);
        return;
      case GUMBO_TAG_S:
      case GUMBO_TAG_DEL:
      case GUMBO_TAG_STRIKE:
        Wrap(node, "~~", out);
        return;
      case GUMBO_TAG_CODE: {
        std::string code;
        RawText(node, code);
        std::replace(code.begin(), code.end(), '\n', ' ');
        if (code.empty()) return;
        // The delimiter is one backtick longer than the longest run inside, so "a`b" is wrapped in
        // two. A backtick at either edge would merge with it, hence the padding space on both
        // sides, which Markdown strips again.
        const std::string ticks(LongestRun(code, '`') + 1, '`');
        const bool pad = code.front() == '`' || code.back() == '`';
        out += ticks + (pad ? " " : "") + code + (pad ? " " : "") + ticks;
        return;
      }
      case GUMBO_TAG_A: {
        const std::string text = InlineOf(node);
        const std::string_view href = Attribute(node, "href");
        // An anchor without a target keeps only its text.
        if (href.empty()) {
          out += text;
        } else {
          out += "[" + text + "](" + Destination(href) + ")";
        }
        return;
      }
      case GUMBO_TAG_IMG:
        Image(node, out);
        return;
      default: {
        // Other elements add no marks of their own and their children join the current run. That
        // includes a block nested in an inline element, as Inline does not return to Blocks.
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
          Inline(static_cast<const GumboNode*>(children.data[i]), out);
        }
      }
    }
  }

  void Wrap(const GumboNode* node, std::string_view mark, std::string& out) {
    // InlineOf returns trimmed text, so the marks touch the words, as Markdown requires. An empty
    // element writes nothing instead of a bare "****".
    const std::string text = InlineOf(node);
    if (!text.empty()) out += std::string(mark) + text + std::string(mark);
  }

  void Image(const GumboNode* node, std::string& out) {
    const std::string alt = EscapeInline(Attribute(node, "alt"));
    const std::string_view file_id = Attribute(node, "data-file");
    if (!file_id.empty()) {
      // A data-file id takes precedence over src. An empty std::function would throw when called,
      // so it is treated like a file without a link.
      const auto link = file_image_link_ ? file_image_link_(file_id) : std::nullopt;
      out += link ? "![" + alt + "](" + Destination(*link) + ")" : std::string("[вложение]");
      return;
    }
    const std::string_view src = Attribute(node, "src");
    if (!src.empty()) out += "![" + alt + "](" + Destination(src) + ")";
  }

  // A link destination that stays one token: spaces and parentheses escaped.
  static std::string Destination(std::string_view url) {
    std::string out;
    for (char c : url) {
      if (c == ' ') {
        // "a b(1)" becomes "a%20b\(1\)"; an open space or an unpaired parenthesis would end the
        // destination early.
        out += "%20";
      } else if (c == '(' || c == ')') {
        out += '\\';
        out += c;
      } else if (c != '\n' && c != '\r') {
        out += c;
      }
    }
    return out;
  }

  // Held by reference, so the function must outlive the converter; HtmlToMarkdown keeps its
  // converter within one call.
  const FileImageLink& file_image_link_;
};

}  // namespace

std::string HtmlToMarkdown(std::string_view html, const FileImageLink& file_image_link) {
  GumboOptions options = kGumboDefaultOptions;
  // Bodies stored before the server sanitised them may be badly nested; each recorded parse
  // error copies the open elements, which made such a body cost gigabytes.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  Converter converter(file_image_link);
  // The root is the html element, whose head is skipped and whose body is a block. The result owns
  // its text, so the tree can be freed next.
  std::string markdown = converter.Blocks(output->root);
  gumbo_destroy_output(&options, output);
  return markdown;
}

}  // namespace korvalen::data_export::internal
