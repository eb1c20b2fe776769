#include "korvalen/model/bounded_json.h"

#include <vector>

namespace korvalen::model {
namespace {

using nlohmann::json;

// Builds the value as nlohmann's own DOM builder does, but stops the parse (by answering false)
// at the first event that would pass a bound. The parser itself keeps its state on the heap, so
// only building could go deep, and it never gets the chance.
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, const JsonBounds& bounds) : dom_(root, false), bounds_(bounds) {}

  // Why the parse stopped, or nullptr when the text itself was at fault.
  const char* exceeded() const { return exceeded_; }

  bool null() { return Value() && dom_.null(); }
  bool boolean(bool v) { return Value() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return Value() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Value() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return Value() && dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return Value() && dom_.string(v); }
  bool binary(json::binary_t& v) { return Value() && dom_.binary(v); }

  bool start_object(std::size_t n) { return Open(false) && dom_.start_object(n); }
  bool key(json::string_t& k) { return Entry() && dom_.key(k); }
  bool end_object() {
    open_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Open(true) && dom_.start_array(n); }
  bool end_array() {
    open_.pop_back();
    return dom_.end_array();
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  struct Container {
    bool array;
    std::size_t entries = 0;
  };

  // Counts a value; an element of an array is also an entry of it (an object's entries are
  // counted at their keys).
  bool Value() {
    if (++values_ > bounds_.max_values) return Exceed("size");
    if (!open_.empty() && open_.back().array) return Entry();
    return true;
  }
  bool Entry() { return ++open_.back().entries <= bounds_.max_entries || Exceed("size"); }
  bool Open(bool array) {
    if (!Value()) return false;
    if (open_.size() >= bounds_.max_depth) return Exceed("depth");
    open_.push_back({array});
    return true;
  }
  bool Exceed(const char* what) {
    exceeded_ = what;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const JsonBounds& bounds_;
  std::vector<Container> open_;
  std::size_t values_ = 0;
  const char* exceeded_ = nullptr;
};

}  // namespace

Result<json> ParseBoundedJson(std::string_view text, const JsonBounds& bounds) {
  // The parser reads a NUL byte as the end of the input and would ignore what follows; JSON text
  // never holds one outside a string, and inside a string it must be escaped.
  if (text.find('\0') != std::string_view::npos) return Status("BAD_JSON", "syntax");
  json root;
  BoundedBuilder builder(root, bounds);
  const bool parsed =
      json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (builder.exceeded()) return Status("BAD_JSON", builder.exceeded());
  if (!parsed || root.is_discarded()) return Status("BAD_JSON", "syntax");
  return root;
}

json ReadStoredJson(std::string_view text) {
  auto parsed = ParseBoundedJson(text, kDepthBounds);
  return parsed.ok() ? std::move(*parsed) : json(nullptr);
}

}  // namespace korvalen::model
