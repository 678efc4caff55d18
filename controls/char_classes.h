// The numbered character classes that text fields are restricted to, and the
// folding of full-width and native characters to ASCII. Pure text functions
// over code points, so they run without a display; the validator builds on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvada {

enum class CharClassKind { Include, Exclude };

// How one numbered class is built: an include class from up to five ASCII
// sets plus, when latin1 is set, Latin-1 bytes; an exclude class from a list of
// forbidden characters, optionally refusing characters outside the Basic
// Multilingual Plane.
struct CharClassDefinition {
  CharClassKind kind = CharClassKind::Exclude;
  const char* sets[5] = {};
  const char* latin1 = nullptr;
  std::u32string_view exclude;
  bool refuseSupplementary = false;
};

// Number of the first class that forbids nothing; it and every number after it
// (and any negative number) is an exclude class with an empty list.
inline constexpr int kFirstOpenCharClass = 20;

// The definition of class number; numbers without a class of their own give
// the open class.
const CharClassDefinition& GetCharClassDefinition(int number);

// The include list of the given sets: sets 1 to 5 are UTF-8 (in practice
// ASCII), latin1 is Latin-1 bytes, so 0xA0 to 0xFF become U+00A0 to U+00FF.
// Null sets are skipped.
std::u32string IncludeListFromSets(const char* const sets[5], const char* latin1);

// c folded to ASCII when it is a full-width form, a native digit, a CJK, Roman
// or circled numeral or a listed sign; any other character unchanged.
char32_t NormalizeInputCharacter(char32_t c);
std::u32string NormalizeInputCharacters(std::u32string_view text);

// Every character of text occurs in list (true for an empty text). No folding.
bool IsAllIncluded(std::u32string_view list, std::u32string_view text);
// No character of text occurs in list.
bool IsNoneExcluded(std::u32string_view list, std::u32string_view text);

// Outside the Basic Multilingual Plane, or a lone surrogate (which has no
// place in a code-point string and would be refused in UTF-16 as well).
bool IsSupplementaryOrSurrogate(char32_t c);

// text folded, then without any character that is not in list.
std::u32string FilterIncluded(std::u32string_view list, std::u32string_view text);
// text without any character of list and, with refuseSupplementary, without
// characters outside the Basic Multilingual Plane.
std::u32string FilterExcluded(std::u32string_view list, bool refuseSupplementary, std::u32string_view text);

// Typed control characters (below 32, and 127) are editing keys, never checked.
bool IsEditingKey(char32_t c);

// What the restriction of one class does to input, resolved from its definition.
struct CharClassRule {
  CharClassKind kind = CharClassKind::Exclude;
  std::u32string list;  // allowed (include) or forbidden (exclude) characters
  bool refuseSupplementary = false;

  static CharClassRule ForClass(int number);

  // A typed character: nothing when it is refused, else the character to
  // insert (folded for an include class). Editing keys pass unchanged.
  std::optional<char32_t> AcceptTyped(char32_t c) const;
  // What is left of a pasted or otherwise inserted text.
  std::u32string Filter(std::u32string_view text) const;
};

}  // namespace corvada
