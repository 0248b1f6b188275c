/*
 * Reads JSON text into the shared node tables by recursive descent, from wide strings, UTF-8 bytes
 * or a file. File bytes are made wide and go to W_JSON_ParseString, which normalizes them, has
 * ParseRoot drive a BasicParser over the whole text and wraps the root node in a document handle.
 * Inside the parser, ParseValue picks a reader by the first character, and values read within a
 * container wait on one children stack until it closes. Failure travels up as a zero node id. The
 * stepwise functions run a single reader at a caller's 1-based position through RunStep.
 */
#include "lib/json/json_parser.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <type_traits>
#include <vector>

#include "lib/json/json_escape.h"
#include "lib/json/json_files.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::PaddedNumber;

namespace {

constexpr char16_t kQuote = u'"';

// U+00A0 is not among these four, so a no-break space between tokens passes only because
// normalizing has turned it into a blank beforehand.
bool IsWhitespace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

/// The first position from `i` on that holds a quotation mark or a backslash, `n` when none does. Eight units
/// are compared at a time where the processor offers it, so long strings are crossed quickly.
size_t FindQuoteOrBackslash(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi16(static_cast<short>(kQuote));
  const __m128i backslash = _mm_set1_epi16(static_cast<short>(u'\\'));
  // The bound keeps each load inside the text; the fewer than eight units left over go through the
  // plain loop below.
  while (i + 8 <= n) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash));
    const int mask = _mm_movemask_epi8(hits);
    // The mask has two bits for each 16-bit unit, hence the halving: a quote in unit 3 sets bits 6
    // and 7, the lowest set bit is 6, and 6 / 2 gives 3.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    i += 8;
  }
#endif
  while (i < n && s[i] != kQuote && s[i] != u'\\') ++i;
  return i;
}

/// The same for UTF-8 text: sixteen bytes are compared at a time where the processor offers it.
[[gnu::hot]] size_t FindQuoteOrBackslash(const char* s, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (i + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Bytes can be compared without decoding, because every byte of a multi-byte UTF-8 character
    // is 0x80 or above and so never equals a quote or a backslash. The mask has one bit a byte, so
    // its lowest set bit is the offset itself.
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && s[i] != '"' && s[i] != '\\') ++i;
  return i;
}

/// True when the text holds U+0000 or U+00A0, the units that normalizing changes.
bool HoldsNulOrNoBreakSpace(std::u16string_view text) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i noBreak = _mm_set1_epi16(static_cast<short>(0x00A0));
  for (; i + 32 <= n; i += 32) {
    // Only yes or no is wanted, so the hits of four loads are merged and tested once for 32 units.
    __m128i hits = zero;
    for (size_t k = 0; k < 32; k += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k));
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi16(units, zero), _mm_cmpeq_epi16(units, noBreak)));
    }
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == 0 || s[i] == 0x00A0) return true;
  }
  return false;
}

/// Recursive descent over a normalized text. Positions are kept 0-based and shown 1-based. The text is wide, or
/// UTF-8 read straight (`Unit` char): then strings are made wide as they are stored, and the positions in a
/// failure's message are bytes, so a failed UTF-8 reading is repeated on the wide text for its message.
template <class Unit>
class BasicParser {
 public:
  using View = std::basic_string_view<Unit>;
  static constexpr bool kUtf8 = std::is_same_v<Unit, char>;

  // Keeps a pointer into the text, not a copy, so the text must outlive the parser and every view
  // it returns. `pos` may lie at or past the end; the readers compare it with the length before
  // they touch a unit.
  BasicParser(View text, size_t pos)
      : s_(text.data()), n_(text.size()), pos_(pos), thread_(detail::ThreadState()) {}

  size_t pos() const { return pos_; }

  [[gnu::hot]] void SkipWhitespace() {
    while (pos_ < n_ && IsWhitespace(s_[pos_])) ++pos_;
  }

  // Consumes the leading whitespace but not the start character, so ParseValue can follow from the
  // same position. Only the first character is judged: "nope" passes here and fails later in
  // ParseNull.
  [[gnu::hot]] bool CheckForValidStart() {
    SkipWhitespace();
    if (pos_ >= n_) {
      Fail(u"W_JSON_CheckForValidStart", u"Unexpected EOF after skipping whitespace.");
      return false;
    }
    char16_t c = s_[pos_];
    if (c == u'{' || c == u'[' || c == kQuote || c == u't' || c == u'f' || c == u'n' || c == u'-' || IsDigit(c)) {
      return true;
    }
    Fail(u"W_JSON_CheckForValidStart",
         u"Invalid JSON start character '" + std::u16string(1, c) + u"' found at position " + Pos(pos_));
    return false;
  }

  // Returns the id of the node read, or 0 on failure. On success the position is just past the
  // value; what follows is left for the caller to judge.
  [[gnu::hot]] int32_t ParseValue(int32_t parent) {
    SkipWhitespace();
    if (pos_ >= n_) {
      Fail(u"W_JSON_ParseValue", u"Unexpected end of JSON text while expecting a value.");
      return 0;
    }
    const char16_t c = s_[pos_];
    switch (c) {
      case u'{':
      case u'[': {
        // Tested before the count goes up, so exactly kJsonMaxDepth containers may be open at once
        // along this path. The limit bounds the recursion, and with it the stack a deeply nested
        // text can use.
        if (depth_ >= kJsonMaxDepth) {
          Fail(u"W_JSON_ParseValue", u"Nesting deeper than " + detail::PlainNumber(kJsonMaxDepth) +
                                         u" levels of arrays and objects near position " + Pos(pos_));
          return 0;
        }
        ++depth_;
        int32_t id = c == u'{' ? ParseObject(parent) : ParseArray(parent);
        --depth_;
        return id;
      }
      case kQuote:
        return ParseText(parent);
      case u't':
      case u'f':
        return ParseBoolean(parent);
      case u'n':
        return ParseNull(parent);
      default:
        if (c == u'-' || IsDigit(c)) return ParseNumber(parent);
        Fail(u"W_JSON_ParseValue", u"Unexpected character '" + std::u16string(1, c) +
                                       u"' found when expecting start of value at position " + Pos(pos_));
        return 0;
    }
  }

  /// The raw content between the quotes; ok false on failure.
  [[gnu::hot]] View ParseStringRaw(bool& ok, bool& hasEscape) {
    ok = false;
    hasEscape = false;
    if (pos_ >= n_) {
      Fail(u"W_JSON_ParseStringRaw", u"Invalid starting parse position: " + Pos(pos_));
      return {};
    }
    if (s_[pos_] != kQuote) {
      Fail(u"W_JSON_ParseStringRaw", u"Expected starting double quote '\"' at position " + Pos(pos_));
      return {};
    }
    const size_t open = pos_;
    size_t i = open + 1;
    while (i < n_) {
      i = FindQuoteOrBackslash(s_, i, n_);
      if (i >= n_) break;
      // For "a\"b" with its opening quote at 0, the backslash is found at 2, the scan resumes at 4
      // and stops at the quote at 5. The view is then the 4 units from 1 on, and the position
      // becomes 6.
      if (s_[i] == kQuote) {
        pos_ = i + 1;
        ok = true;
        return View(s_ + open + 1, i - open - 1);
      }
      hasEscape = true;  // a backslash: the unit after it is taken whatever it is
      // May step one past the end when the backslash is the last unit; the loop condition then
      // ends the scan and the string counts as unterminated.
      i += 2;
    }
    Fail(u"W_JSON_ParseStringRaw", u"Unterminated string literal starting near position " + Pos(open));
    return {};
  }

  [[gnu::hot]] int32_t ParseText(int32_t parent) {
    bool ok, hasEscape;
    View raw = ParseStringRaw(ok, hasEscape);
    if (!ok) {
      Rewrap(u"W_JSON_ParseText", u"Failed during raw string parsing: ");
      return 0;
    }
    // Made only after the string has been scanned to its end, so an unterminated one leaves no
    // node to free.
    int32_t id = CreateNode(kJsonString, parent, u"Node creation failed for string value.", u"W_JSON_ParseText");
    if (id == 0) return 0;
    if constexpr (kUtf8) {
      // Made wide in the store, then unescaped where it lies (unescaping never writes ahead of its reading).
      const size_t at = detail::TextRoom(raw.size());
      // Taken after TextRoom, since making room may move the store. The byte count is room enough:
      // no UTF-8 sequence gives more UTF-16 units than it has bytes, as four bytes give two units
      // and three give one.
      char16_t* start = detail::Tables().text.data() + at;
      char16_t* end = detail::WriteUtf8AsWide(raw, start);
      if (hasEscape) end = detail::WriteUnescaped(std::u16string_view(start, static_cast<size_t>(end - start)), start);
      detail::CommitText(detail::NodeAt(id).value, at, static_cast<size_t>(end - start));
    } else if (hasEscape) {
      const size_t at = detail::TextRoom(raw.size());
      char16_t* start = detail::Tables().text.data() + at;
      const size_t used = static_cast<size_t>(detail::WriteUnescaped(raw, start) - start);
      detail::CommitText(detail::NodeAt(id).value, at, used);
    } else {
      detail::AssignText(detail::NodeAt(id).value, raw);
    }
    return id;
  }

  // The key as a string of its own, unescaped but with its blanks kept. With an escape the view
  // already lies in `key`, and the assignment is skipped.
  bool ParseKey(std::u16string& key) {
    std::u16string_view view;
    if (!ParseKeyView(key, view)) return false;
    if (view.data() != key.data()) key.assign(view);
    return true;
  }

  /// The key of a wide text as a view: into the text itself when it holds no escape, else into `unescaped`.
  bool ParseKeyView(std::u16string& unescaped, std::u16string_view& key) {
    bool ok, hasEscape;
    View raw = ParseStringRaw(ok, hasEscape);
    if (!ok) {
      Rewrap(u"W_JSON_ParseKey", u"Failed to parse object key: ");
      return false;
    }
    unescaped.clear();
    if (hasEscape) {
      detail::AppendUnescaped(raw, unescaped);
      key = unescaped;
    } else {
      key = raw;
    }
    return true;
  }

  // The number is kept as the text that was written, not converted, so 1.50 stays "1.50". The scan
  // goes sign, integer part, fraction, exponent, and once `valid` is false the later parts are not
  // tried.
  [[gnu::hot]] int32_t ParseNumber(int32_t parent) {
    const size_t start = pos_;
    bool valid = true;
    bool noIntegerPart = false;  // ".5": read on to the end of the number, then refused
    if (pos_ < n_ && s_[pos_] == u'-') ++pos_;
    if (pos_ >= n_) {
      valid = false;
    } else if (s_[pos_] == u'0') {
      ++pos_;
      // A leading zero must stand alone: 0, 0.5 and 0e1 pass, 01 is refused.
      if (pos_ < n_ && IsDigit(s_[pos_])) valid = false;
    } else if (IsDigit(s_[pos_])) {
      while (pos_ < n_ && IsDigit(s_[pos_])) ++pos_;
    } else if (s_[pos_] == u'.') {
      noIntegerPart = true;
    } else {
      valid = false;
    }
    if (valid && pos_ < n_ && s_[pos_] == u'.') {
      ++pos_;
      // At least one digit must follow the point, so "1." fails here; the exponent below has the
      // same rule, so "1e+" fails too.
      if (pos_ >= n_ || !IsDigit(s_[pos_])) valid = false;
      while (pos_ < n_ && IsDigit(s_[pos_])) ++pos_;
    }
    if (valid && pos_ < n_ && (s_[pos_] == u'e' || s_[pos_] == u'E')) {
      ++pos_;
      if (pos_ < n_ && (s_[pos_] == u'+' || s_[pos_] == u'-')) ++pos_;
      if (pos_ >= n_ || !IsDigit(s_[pos_])) valid = false;
      while (pos_ < n_ && IsDigit(s_[pos_])) ++pos_;
    }
    // What the scan accepted is exactly the grammar of W_JSON_IsValidNumber, so the lexeme is not checked twice.
    View lexeme(s_ + start, pos_ - start);
    if (!valid || noIntegerPart) {
      // An error already standing is kept and not overwritten. W_JSON_ParseString clears the error
      // before it reads, so there this message does get recorded.
      if (W_JSON_GetLastErrorCode() == 0) {
        Fail(u"W_JSON_ParseNumber", u"Invalid JSON number format near position " + Pos(start));
      }
      return 0;
    }
    int32_t id = CreateNode(kJsonNumber, parent, u"Node creation failed for number.", u"W_JSON_ParseNumber");
    if (id == 0) return 0;
    if constexpr (kUtf8) {
      const size_t at = detail::TextRoom(lexeme.size());  // a number is ASCII: one unit a byte
      std::copy(lexeme.begin(), lexeme.end(), detail::Tables().text.data() + at);
      detail::CommitText(detail::NodeAt(id).value, at, lexeme.size());
    } else {
      detail::AssignText(detail::NodeAt(id).value, lexeme);
    }
    return id;
  }

  // Stores the lower-case word whatever the case of the input: "tRUE" is kept as "true". What
  // follows the word is not looked at, so "truex" is refused only by the caller that meets the x.
  [[gnu::hot]] int32_t ParseBoolean(int32_t parent) {
    constexpr std::u16string_view kTrue = u"true", kFalse = u"false";
    std::u16string_view value;
    if (Matches(kTrue)) {
      value = kTrue;
      pos_ += 4;
    } else if (Matches(kFalse)) {
      value = kFalse;
      pos_ += 5;
    } else {
      Fail(u"W_JSON_ParseBoolean", u"Expected 'true' or 'false' literal near position " + Pos(pos_));
      return 0;
    }
    int32_t id = CreateNode(kJsonBoolean, parent, u"Node creation failed for boolean value.", u"W_JSON_ParseBoolean");
    if (id != 0) detail::AssignText(detail::NodeAt(id).value, value);
    return id;
  }

  [[gnu::hot]] int32_t ParseNull(int32_t parent) {
    constexpr std::u16string_view kNull = u"null";
    if (!Matches(kNull)) {
      Fail(u"W_JSON_ParseNull", u"Expected 'null' literal near position " + Pos(pos_));
      return 0;
    }
    // The node gets no value text; its type says everything.
    pos_ += 4;
    return CreateNode(kJsonNull, parent, u"Node creation failed for null value.", u"W_JSON_ParseNull");
  }

  // Expects the bracket right at the position, without skipping whitespace. Each failure after the
  // node is made leaves the loop by `break`, so that Abandon frees the node and the elements read
  // so far.
  [[gnu::hot]] int32_t ParseArray(int32_t parent) {
    const size_t start = pos_;
    if (pos_ >= n_ || s_[pos_] != u'[') {
      Fail(u"W_JSON_ParseArray", u"Expected '[' to start array at position " + Pos(pos_));
      return 0;
    }
    ++pos_;
    int32_t array = detail::NewReadNode(kJsonArray, parent);
    if (array == 0) return 0;
    // Elements of this array are those from `mark` on; what lies below belongs to the containers
    // around it. In [1,[2,3],4] the inner array packs and drops 2 and 3, then is pushed itself,
    // leaving 1, inner, 4 for the outer one.
    const size_t mark = children_.size();
    bool afterValue = false;
    bool sawComma = false;
    while (true) {
      SkipWhitespace();
      if (pos_ >= n_) {
        Fail(u"W_JSON_ParseArray", u"Unterminated array literal starting near position " + Pos(start));
        break;
      }
      const char16_t c = s_[pos_];
      if (afterValue) {
        if (c == u',') {
          ++pos_;
          afterValue = false;
          // Never reset: it tells "[]", which is accepted, from "[1,]", where the bracket comes
          // while a value is still due.
          sawComma = true;
          continue;
        }
        if (c == u']') {
          ++pos_;
          if (!FinishArray(array, mark)) break;
          return array;
        }
        Fail(u"W_JSON_ParseArray", u"Unexpected token '" + std::u16string(1, c) + u"' found inside array near position " +
                                       Pos(pos_) + u". Expected comma or ']'.");
        break;
      }
      if (c == u']') {
        if (!sawComma) {
          ++pos_;
          if (!FinishArray(array, mark)) break;
          return array;
        }
        Fail(u"W_JSON_ParseArray", u"Unexpected ']' found after comma near position " + Pos(pos_) + u". Value expected.");
        break;
      }
      if (c == u',') {
        Fail(u"W_JSON_ParseArray", u"Unexpected comma ',' found when value was expected near position " + Pos(pos_));
        break;
      }
      int32_t value = ParseValue(array);
      // The reader that failed has cleaned up after itself, so there is nothing of this value to
      // free.
      if (value == 0) break;
      AddChild(value);
      afterValue = true;
    }
    Abandon(array, mark);
    return 0;
  }

  // Works like ParseArray, but skips whitespace before the brace and leaves each name with its
  // value to ParseObjectPair. The `break` exits again lead to Abandon.
  [[gnu::hot]] int32_t ParseObject(int32_t parent) {
    const size_t start = pos_;
    SkipWhitespace();
    if (pos_ >= n_) {
      Fail(u"INT_JSON_HandleObjectStart", u"Unexpected EOF before object opening brace '{'.");
      return 0;
    }
    if (s_[pos_] != u'{') {
      Fail(u"INT_JSON_HandleObjectStart", u"Expected object opening brace '{' at position " + Pos(start));
      return 0;
    }
    ++pos_;
    int32_t object = detail::NewReadNode(kJsonObject, parent);
    if (object == 0) return 0;
    const size_t mark = children_.size();
    bool expectingName = true;
    bool afterValue = false;
    bool hasMembers = false;
    while (true) {
      SkipWhitespace();
      if (pos_ >= n_) {
        Fail(u"W_JSON_ParseObject", u"Unterminated object literal starting near position " + Pos(start));
        break;
      }
      const char16_t c = s_[pos_];
      if (c == u'}') {
        // A name is due both right after the opening brace and after a comma, and `hasMembers`
        // tells the two apart: "{}" is accepted, `{"a":1,}` is refused.
        if (expectingName && hasMembers) {
          Fail(u"INT_JSON_HandleObjectEnd",
               u"Invalid syntax: Unexpected '}' found near position " + Pos(pos_) + u" (likely after a comma).");
          break;
        }
        ++pos_;
        // The children leave the stack only once packing has succeeded; on failure Abandon still
        // finds them there and frees them.
        if (detail::PackMembers(object, children_.data() + mark, children_.size() - mark) != 0) break;
        DropChildrenFrom(mark);
        return object;
      }
      if (c == u',') {
        if (!afterValue) {
          Fail(u"INT_JSON_HandleObjectComma", u"Unexpected comma ',' found near position " + Pos(pos_));
          break;
        }
        ++pos_;
        afterValue = false;
        expectingName = true;
        continue;
      }
      if (expectingName) {
        if (!ParseObjectPair(object)) break;
        expectingName = false;
        afterValue = true;
        hasMembers = true;
        continue;
      }
      Fail(u"W_JSON_ParseObject",
           u"Unexpected token '" + std::u16string(1, c) + u"' found inside object near position " + Pos(pos_));
      break;
    }
    Abandon(object, mark);
    return 0;
  }

  // Reads one name, colon and value and puts the value on the children stack. The caller must have
  // checked that the position is inside the text, since the first unit is read without a test. On
  // false nothing of the pair is left on the stack.
  [[gnu::hot]] bool ParseObjectPair(int32_t object) {
    constexpr std::u16string_view proc = u"INT_JSON_ParseObjectPair";
    if (s_[pos_] != kQuote) {
      Fail(proc, u"Expected double quote '\"' for object key near position " + Pos(pos_));
      return false;
    }
    std::u16string unescaped;  // used only by a wide key with escapes; a plain one is read in place
    std::u16string_view name;
    detail::JsonText stored;  // a UTF-8 key is made wide in the text store, where it stays
    if constexpr (kUtf8) {
      if (!ParseKeyIntoStore(stored)) return false;
      name = detail::TextView(stored);
    } else {
      if (!ParseKeyView(unescaped, name)) return false;
    }
    SkipWhitespace();
    if (pos_ >= n_) {
      Fail(proc, u"Unexpected EOF after key \"" + std::u16string(name) + u"\" (expected ':').");
      return false;
    }
    if (s_[pos_] != u':') {
      Fail(proc, u"Missing colon ':' after key \"" + std::u16string(name) + u"\" near position " + Pos(pos_));
      return false;
    }
    ++pos_;
    SkipWhitespace();
    if (pos_ >= n_) {
      Fail(proc, u"Unexpected EOF after colon for key \"" + std::u16string(name) + u"\" (expected value).");
      return false;
    }
    const std::u16string_view key = detail::TrimmedView(name);
    // The trimmed name as a place in the store. A name of five units at 100, one blank, "ab" and
    // two blanks, gives at 101 and size 2. On a wide reading only the size of this is used, to
    // detect an empty name.
    const detail::JsonText trimmed{stored.at + static_cast<uint32_t>(key.data() - name.data()),
                                   static_cast<uint32_t>(key.size())};
    // Reading the value may move the text store: `name` and `key` are not read after this.
    int32_t value = ParseValue(object);
    // With no member to carry the name, all of its stored text is counted as dead. The normal path
    // below counts only the trimmed blanks, and the two never run for the same pair.
    if (value == 0 || trimmed.empty()) detail::Tables().textDead += stored.size;
    if (value == 0) return false;
    if (trimmed.empty()) {
      W_JSON_SetError(u"INT_AddChildToObject", u"Missing key for Object parent " + PaddedNumber(object) + u".",
                      kJsonBadArgument);
      // The value is not on the children stack yet, so Abandon would not reach it and it has to be
      // freed here.
      INT_FreeNodeRecursive(value);
      return false;
    }
    // Names are kept in a table indexed by the id of the member's value. The reference is taken
    // only now, after ParseValue, because reading the value can add nodes.
    detail::JsonText& slot = detail::Tables().keys[static_cast<size_t>(value)];
    if constexpr (kUtf8) {
      detail::Tables().textDead += slot.size + (stored.size - trimmed.size);  // blanks trimmed off are dead
      slot = trimmed;
    } else {
      // Here `key` views the caller's text or `unescaped`, not the store, so it is still good
      // after the value has been read.
      detail::AssignText(slot, key);
    }
    AddChild(value);
    return true;
  }

  /// A UTF-8 member name, made wide at the end of the text store and unescaped where it lies.
  [[gnu::hot]] bool ParseKeyIntoStore(detail::JsonText& stored) {
    bool ok, hasEscape;
    View raw = ParseStringRaw(ok, hasEscape);
    if (!ok) {
      Rewrap(u"W_JSON_ParseKey", u"Failed to parse object key: ");
      return false;
    }
    detail::WideBuffer& store = detail::Tables().text;
    // Room is asked for by byte count, the most the wide form can need, and the unused tail is
    // given back by the Truncate below. The value's text then follows the name directly. No node
    // exists yet, so the place is returned in `stored` for ParseObjectPair to hand over.
    const size_t at = detail::TextRoom(raw.size());
    char16_t* start = store.data() + at;
    char16_t* end = detail::WriteUtf8AsWide(raw, start);
    if (hasEscape) end = detail::WriteUnescaped(std::u16string_view(start, static_cast<size_t>(end - start)), start);
    const auto used = static_cast<size_t>(end - start);
    store.Truncate(at + used);
    stored = {static_cast<uint32_t>(at), static_cast<uint32_t>(used)};
    return true;
  }

 private:
  static std::u16string Pos(size_t zeroBased) { return PaddedNumber(static_cast<int64_t>(zeroBased) + 1); }

  void Fail(std::u16string_view procedure, std::u16string_view message) {
    W_JSON_SetError(procedure, message, kJsonSyntaxError);
  }

  /// Records the code already recorded again, with the earlier text behind a prefix.
  void Rewrap(std::u16string_view procedure, std::u16string_view prefix) {
    // The new message is built as a string of its own before the call, so the earlier text is
    // copied before the new record replaces it.
    W_JSON_SetError(procedure, std::u16string(prefix) + W_JSON_GetLastError(), W_JSON_GetLastErrorCode());
  }

  /// The literal at the position in any case (the dispatch already asked for a lower-case first letter).
  bool Matches(std::u16string_view word) const {
    // The position may start past the end, and the first test keeps the unsigned subtraction from
    // wrapping to a huge remainder.
    if (pos_ > n_ || n_ - pos_ < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if (LowerAscii(s_[pos_ + k]) != word[k]) return false;
    }
    return true;
  }

  /// Takes the children of the container that ended off the stack.
  void DropChildrenFrom(size_t mark) { children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(mark), children_.end()); }

  /// A value read inside a container waits on the children stack until its container ends.
  [[gnu::hot]] void AddChild(int32_t value) {
    ++detail::NodeAt(value).holders;  // a fresh node: nothing listed it before
    children_.push_back(value);
  }

  [[gnu::hot]] bool FinishArray(int32_t array, size_t mark) {
    if (detail::PackElements(array, children_.data() + mark, children_.size() - mark) != 0) return false;
    DropChildrenFrom(mark);
    return true;
  }

  /// Frees a container whose reading failed, with the children read for it so far.
  void Abandon(int32_t container, size_t mark) {
    // The children are given to their container only when it is packed, so they have to be freed
    // one by one here. Starting at `mark` spares those of the outer containers, which clean up in
    // turn as the zero id travels up.
    for (size_t k = mark; k < children_.size(); ++k) INT_FreeNodeRecursive(children_[k]);
    DropChildrenFrom(mark);
    INT_FreeNodeRecursive(container);
  }

  /// The texts are measured only when they are needed, on failure.
  [[gnu::hot]] int32_t CreateNode(int32_t type, int32_t parent, const char16_t* failure, const char16_t* procedure) {
    // When the serial has moved during the call, a more exact error was recorded on the way, and
    // it is kept in place of the general one given here.
    const uint64_t before = thread_.serial;
    int32_t id = detail::NewReadNode(type, parent);
    if (id == 0 && thread_.serial == before) W_JSON_SetError(procedure, failure, kJsonAllocationFailed);
    return id;
  }

  const Unit* s_;
  size_t n_;
  size_t pos_;
  int32_t depth_ = 0;
  detail::JsonThreadState& thread_;
  // One stack serves all depths. A container that ends, well or badly, cuts it back to the size it
  // found.
  std::vector<int32_t> children_;  // the children of the containers being read, innermost last
};

using Parser = BasicParser<char16_t>;

size_t ToIndex(int32_t position) { return position < 1 ? static_cast<size_t>(-1) / 2 : static_cast<size_t>(position - 1); }
int32_t ToPosition(size_t index) { return static_cast<int32_t>(index + 1); }

/// Runs one step of the descent over a caller's text and position.
template <typename Step>
auto RunStep(const std::u16string& text, int32_t& position, Step step) {
  detail::TidyTextsWhenDue();  // the reader's nodes do not tidy the store one by one
  // A position below 1 starts at the end of the text, so a reader reports an early end and does
  // not read before the start. With 5 units, position 3 becomes index 2 and position 0 becomes
  // index 5.
  Parser p(text, position < 1 ? text.size() : ToIndex(position));
  auto result = step(p);
  // Written back on failure too, so the caller sees where reading stopped.
  position = ToPosition(p.pos());
  return result;
}

}  // namespace

// Drops U+0000 and turns U+00A0 into a blank throughout, inside strings as well, then removes one
// leading mark and the outer blanks. Tabs and line breaks at the ends stay; the parser skips
// those. Returns false when nothing is left.
bool INT_NormalizeJsonInput(std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == 0) continue;
    out.push_back(c == 0x00A0 ? u' ' : c);
  }
  size_t b = 0;
  // Looked for after the zero units are gone, so a mark behind them is still found. The units 0,
  // FEFF, A0, '1', blank become mark, blank, '1', blank; b moves to 2 and e to 3, leaving "1".
  if (!out.empty() && (out[0] == 0xFEFF || out[0] == 0xFFFE)) b = 1;
  size_t e = out.size();
  while (b < e && out[b] == u' ') ++b;
  while (e > b && out[e - 1] == u' ') --e;
  if (b > 0 || e < out.size()) out = out.substr(b, e - b);
  text = std::move(out);
  return !text.empty();
}

namespace {

// Reads one value that must fill the whole text, with only whitespace allowed around it. A tree
// that was read well but is followed by anything else is freed again. The root gets parent -1.
template <class Unit>
[[gnu::hot]] int32_t ParseRoot(std::basic_string_view<Unit> text) {
  BasicParser<Unit> p(text, 0);
  if (!p.CheckForValidStart()) return 0;
  int32_t root = p.ParseValue(-1);
  if (root == 0) return 0;
  p.SkipWhitespace();
  if (p.pos() < text.size()) {
    W_JSON_SetError(u"INT_ParseJsonRoot",
                    u"Unexpected trailing characters found after JSON value starting near position " +
                        PaddedNumber(static_cast<int64_t>(p.pos()) + 1),
                    kJsonSyntaxError);
    INT_FreeNodeRecursive(root);
    return 0;
  }
  return root;
}

/// The normalized text as a view: of the caller's text when only the mark and outer blanks go,
/// else of `work`, a normalized copy.
std::u16string_view NormalizedView(std::u16string_view text, std::u16string& work) {
  const bool needsCopy = HoldsNulOrNoBreakSpace(text);
  if (needsCopy) {
    work.assign(text);
    INT_NormalizeJsonInput(work);
    return work;
  }
  // The mark goes first, as in INT_NormalizeJsonInput: blanks behind it are at the front of the
  // text only once it is gone.
  if (!text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE)) text.remove_prefix(1);
  return detail::TrimmedView(text);
}

}  // namespace

// Gives the root's node id, not a document handle. The text is read as it stands, so normalizing
// it is up to the caller, and an error recorded earlier is not cleared.
int32_t INT_ParseJsonRoot(const std::u16string& text) {
  detail::TidyTextsWhenDue();
  return ParseRoot(std::u16string_view(text));
}

// Returns 0 on failure with the reason recorded. Both local strings must live until ParseRoot
// returns, since the normalized view may point into either.
JsonDocHandle W_JSON_ParseString(std::u16string_view text) {
  W_JSON_SetError(u"W_JSON_ParseString", u"", 0);
  std::u16string copy;  // a text of the node table itself is read from a copy: reading writes into the table
  if (detail::InWideBuffer(text)) text = copy.assign(text);
  std::u16string work;
  std::u16string_view normalized = NormalizedView(text, work);
  if (normalized.empty()) {
    W_JSON_SetError(u"W_JSON_ParseString", u"Input JSON text is empty after trimming and BOM removal.", kJsonSyntaxError);
    return 0;
  }
  detail::ReserveReadRoom(normalized.size());
  int32_t root = ParseRoot(normalized);
  if (root == 0) return 0;
  return INT_NewDocHandle(root);
}

namespace detail {

// `read` tells the caller whether the result is final. False means the text has to go through the
// wide reader, either because it needs normalizing or because reading failed.
[[gnu::hot]] JsonDocHandle ParseUtf8Straight(std::string_view text, bool& read) {
  read = false;
  // What normalizing would change (U+0000, U+00A0) is left to the wide reader, as is an empty text.
  if (text.find('\0') != std::string_view::npos || text.find("\xC2\xA0") != std::string_view::npos) return 0;
  if (text.size() >= 3 && (text.substr(0, 3) == "\xEF\xBB\xBF" || text.substr(0, 3) == "\xEF\xBF\xBE")) {
    text.remove_prefix(3);  // the mark U+FEFF or U+FFFE
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  W_JSON_SetError(u"W_JSON_ParseString", u"", 0);
  ReserveReadRoom(text.size());
  const int32_t root = ParseRoot(text);
  if (root == 0) return 0;  // the wide reader says why, with its positions
  // Set before the handle is made: the text has been read by then, and a zero handle is no reason
  // to read it again.
  read = true;
  return INT_NewDocHandle(root);
}

}  // namespace detail

// Leaves the position on the start character, past any whitespace.
bool W_JSON_CheckForValidStart(const std::u16string& text, int32_t& position) {
  return RunStep(text, position, [](Parser& p) { return p.CheckForValidStart(); });
}

void INT_SkipWhitespace(const std::u16string& text, int32_t& position) {
  RunStep(text, position, [](Parser& p) {
    p.SkipWhitespace();
    // RunStep keeps the step's result in a variable, so a step has to return something; the value
    // is not used.
    return 0;
  });
}

// Each call has a parser of its own, with depth 0 and an empty children stack. Text after the
// value is no error here; the position is left pointing at it.
int32_t W_JSON_ParseValue(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseValue(parent); });
}

int32_t W_JSON_ParseObject(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseObject(parent); });
}

int32_t W_JSON_ParseArray(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseArray(parent); });
}

int32_t W_JSON_ParseText(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseText(parent); });
}

// The position moves past what was scanned even when the number is refused: ".5x" read from 1
// gives 0 and leaves the position at 3.
int32_t W_JSON_ParseNumber(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseNumber(parent); });
}

// Called directly this also takes "TRUE", because all letters are compared without case.
// ParseValue would refuse it, as it dispatches on a lower-case t or f.
int32_t W_JSON_ParseBoolean(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseBoolean(parent); });
}

int32_t W_JSON_ParseNull(const std::u16string& text, int32_t& position, int32_t parent) {
  return RunStep(text, position, [parent](Parser& p) { return p.ParseNull(parent); });
}

std::u16string W_JSON_ParseStringRaw(const std::u16string& text, int32_t& position) {
  // Checked here because RunStep would move a position below 1 to the end of the text. Testing for
  // that first also keeps a negative number out of the unsigned cast.
  if (position < 1 || static_cast<size_t>(position) > text.size()) {
    W_JSON_SetError(u"W_JSON_ParseStringRaw", u"Invalid starting parse position: " + PaddedNumber(position),
                    kJsonSyntaxError);
    return u"";
  }
  return RunStep(text, position, [](Parser& p) {
    bool ok, hasEscape;
    // Copied out of the text with escapes undecoded. An empty result can mean `""` or a failure,
    // and the position tells which: it moves on by two for the empty string and stays put on
    // failure.
    return std::u16string(p.ParseStringRaw(ok, hasEscape));
  });
}

// Returns the name unescaped but untrimmed; dropping outer blanks is done in ParseObjectPair. A
// failure gives an empty string, as does an empty name.
std::u16string W_JSON_ParseKey(const std::u16string& text, int32_t& position) {
  return RunStep(text, position, [](Parser& p) {
    std::u16string key;
    return p.ParseKey(key) ? key : std::u16string();
  });
}

JsonDocHandle W_JSON_LoadFromFile(std::u16string_view path) {
  constexpr std::u16string_view proc = u"W_JSON_LoadFromFile";
  std::u16string_view trimmed = detail::TrimmedView(path);
  if (trimmed.empty()) {
    W_JSON_SetError(proc, u"Filename cannot be empty.", kJsonBadArgument);
    return 0;
  }
  std::string bytes;
  if (!detail::ReadWholeFile(JSON_WideToUtf8(trimmed), bytes) || bytes.empty()) {
    W_JSON_SetError(proc, u"File is empty or unreadable (F_EE returned 0 length): '" + std::u16string(path) + u"'.",
                    kJsonBadArgument);
    return 0;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // The conversions return only a string, so the error serial is compared afterwards to learn
  // whether one of them failed.
  const uint64_t before = detail::ErrorSerial();
  std::u16string text;
  // FF FE marks little-endian UTF-16 and EF BB BF marks UTF-8; the mark's bytes are cut off before
  // converting. Without a mark the bytes are taken as UTF-8.
  if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    text = W_JSON_StringToWString(std::string_view(bytes).substr(2));
  } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    text = JSON_Utf8ToWide(std::string_view(bytes).substr(3));
  } else {
    text = JSON_Utf8ToWide(bytes);
  }
  if (detail::ErrorSerial() != before) return 0;
  // Reached for instance by a file that holds nothing but a mark: its bytes are not empty, but the
  // text behind the mark is.
  if (text.empty()) {
    W_JSON_SetError(proc, u"File content resulted in empty WSTRING after encoding conversion.", kJsonSyntaxError);
    return 0;
  }
  return W_JSON_ParseString(text);
}

}  // namespace velmaris
