/*
 * Cuts a selector text at the first ';' (options), the first ':' (model) and each '+' (profile
 * parts), then fills an options document in layers: baselines, the flags of each profile, and last
 * the given options, so a later layer overrides an earlier one. The option table drives the
 * baselines, the profile flags, the limits on given values and the catalog's option list, so a row
 * added there reaches all four. The tables are constant; the shared state read here is the profile
 * record's model, through EndpointOption_GetModel.
 */
#include "ai_clients/endpoint_selector.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ai_clients/openai_json_document.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

using detail::AsciiLower;
using detail::TrimBlanks;

constexpr std::string_view kInvalidSyntax = "invalid zr model selector syntax";

// Profile bits of the flags.
constexpr unsigned kMinimal = 1;
constexpr unsigned kResearch = 2;
constexpr unsigned kTrading = 4;
constexpr unsigned kFull = 8;

enum class OptionKind { kFlag, kInteger, kReal, kText };

// The limits are inclusive and are read for integers and reals only; the baseline is read for each
// kind but text. ApplyProfile looks at the mask and not at the kind, so a row that is no flag has
// to keep a mask of 0, or a profile would write 1 over its value.
struct SelectorOption {
  std::string_view key;
  OptionKind kind;
  double baseline;
  double low;
  double high;
  unsigned profiles;  // the profiles that set a flag to 1
  std::string_view typeName;
};

constexpr double kNo = 0;
// Of the 15 flags, minimal sets 2, research 6, trading 13 and full all 15. Profiles add up, so
// research+trading also ends with all 15: trading lacks only web_research and file_tools, and
// research brings both.
constexpr std::array<SelectorOption, 26> kOptions{{
    {"chain_of_thought", OptionKind::kFlag, 0, kNo, kNo, kMinimal | kResearch | kTrading | kFull, "bool"},
    {"multi_vote", OptionKind::kFlag, 0, kNo, kNo, kResearch | kTrading | kFull, "bool"},
    {"consensus", OptionKind::kFlag, 0, kNo, kNo, kResearch | kTrading | kFull, "bool"},
    {"web_research", OptionKind::kFlag, 0, kNo, kNo, kResearch | kFull, "bool"},
    {"scanner", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"trading_advisor", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"market_data", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"technical_analysis", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"risk_manager", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"paper_trading", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"learning", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"memory", OptionKind::kFlag, 0, kNo, kNo, kMinimal | kResearch | kTrading | kFull, "bool"},
    {"file_tools", OptionKind::kFlag, 0, kNo, kNo, kResearch | kFull, "bool"},
    {"decision_menu", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"auto_expert", OptionKind::kFlag, 0, kNo, kNo, kTrading | kFull, "bool"},
    {"cot_steps", OptionKind::kInteger, 5, 1, 20, 0, "int"},
    {"multi_vote_votes", OptionKind::kInteger, 5, 1, 15, 0, "int"},
    {"multi_vote_temp", OptionKind::kReal, 0.7, 0.0, 2.0, 0, "float"},
    {"consensus_threshold", OptionKind::kInteger, 66, 50, 100, 0, "int"},
    {"web_results", OptionKind::kInteger, 8, 1, 50, 0, "int"},
    {"scanner_topn", OptionKind::kInteger, 20, 1, 200, 0, "int"},
    {"scanner_timeframe", OptionKind::kText, 0, kNo, kNo, 0, "string"},
    {"trading_risk_level", OptionKind::kInteger, 2, 1, 5, 0, "int"},
    {"ta_indicators", OptionKind::kInteger, 10, 1, 50, 0, "int"},
    {"memory_slots", OptionKind::kInteger, 64, 1, 512, 0, "int"},
    {"dm_options", OptionKind::kInteger, 8, 1, 32, 0, "int"},
}};
// ApplyDefaults writes this for every text option in place of the numeric baseline, so a second
// text row would start with it too.
constexpr std::string_view kTimeframeBaseline = "M15";

struct ProfileWord {
  std::string_view word;
  unsigned bit;
  std::string_view description;
};

// off and custom both carry no bit and so leave the same options; they differ in the name that is
// reported back and in the catalog text.
constexpr std::array<ProfileWord, 6> kProfiles{{
    {"off", 0, "Disable ZRTools helpers"},
    {"minimal", kMinimal, "Minimal reasoning profile"},
    {"research", kResearch, "Research-focused ZR profile"},
    {"trading", kTrading, "Trading-focused ZR profile"},
    {"full", kFull, "Enable all ZR profile flags"},
    {"custom", 0, "Start disabled, then override with options"},
}};

struct Alias {
  std::string_view word;
  std::string_view profile;
};

// Words are stored in lower case because the lookup lowers its input and then compares exactly.
// Each target has to be a word of kProfiles, or ApplyProfile would not find it and would set
// nothing.
constexpr std::array<Alias, 29> kAliases{{
    {"off", "off"},
    {"fennovar", "off"},
    {"fennovar_off", "off"},
    {"zrtools_off", "off"},
    {"zrtools", "off"},
    {"minimal", "minimal"},
    {"fennovar_tools", "minimal"},
    {"fennovar_minimal", "minimal"},
    {"zrtools_minimal", "minimal"},
    {"zrtools_tools", "minimal"},
    {"zr_tools", "minimal"},
    {"research", "research"},
    {"betterprompt", "research"},
    {"betterpromt", "research"},
    {"fennovar_research", "research"},
    {"fennovar_betterprompt", "research"},
    {"fennovar_betterpromt", "research"},
    {"zrtools_research", "research"},
    {"zrtools_betterprompt", "research"},
    {"zrtools_betterpromt", "research"},
    {"trading", "trading"},
    {"fennovar_trading", "trading"},
    {"zrtools_trading", "trading"},
    {"full", "full"},
    {"fennovar_full", "full"},
    {"zrtools_full", "full"},
    {"custom", "custom"},
    {"fennovar_custom", "custom"},
    {"zrtools_custom", "custom"},
}};

// These words also stand in kAliases as minimal. The parser tests this list first, so in a
// selector they switch tools on and add no profile, while a direct call of AliasToProfile still
// answers "minimal".
constexpr std::array<std::string_view, 3> kToolsWords{"fennovar_tools", "zrtools_tools", "zr_tools"};

// The order here is the order of data[] in the catalog. The size must match the list: a shorter
// list would compile and publish empty ids. The mixed case is for display, since the parser lowers
// the profile part.
constexpr std::array<std::string_view, 48> kCatalogIds{
    "zr/off",           "zr/minimal",          "zr/research",          "zr/trading",
    "zr/full",          "zr/custom",           "Fennovar",             "Fennovar_Tools",
    "ZRTools_Off",      "ZRTools_Minimal",     "ZRTools_Betterpromt",  "ZRTools_Betterprompt",
    "ZRTools_Trading",  "ZRTools_Full",        "ZRTools_Custom",       "Fennovar_Off",
    "Fennovar_Minimal", "Fennovar_Research",   "Fennovar_Betterprompt", "Fennovar_Betterpromt",
    "Fennovar_Trading", "Fennovar_Full",       "Fennovar_Custom",      "ZRTools_Research",
    "Fennovar_Research+Trading",     "Fennovar_Trading+Minimal",     "ZRTools_Research+Trading",
    "ZRTools_Trading+Minimal",       "Fennovar_Tools+Trading",       "Fennovar_Betterprompt+Trading",
    "ZRTools_Tools+Trading",         "ZRTools_Betterprompt+Trading", "Fennovar_Tools+Research",
    "ZRTools_Tools+Research",        "Fennovar_Research+Minimal",    "ZRTools_Research+Minimal",
    "Fennovar_Tools+Full",           "ZRTools_Tools+Full",           "Fennovar_Tools+Minimal",
    "ZRTools_Tools+Minimal",         "Fennovar_Tools+Custom",        "ZRTools_Tools+Custom",
    "Fennovar_Research+Custom",      "Fennovar_Full+Custom",         "Fennovar_Full+Trading",
    "ZRTools_Research+Custom",       "ZRTools_Full+Trading",         "ZRTools_Full+Minimal",
};

constexpr std::string_view kSyntaxFormat =
    "zr/<profile>(+<profile>)[;option=value...] or curated aliases like Fennovar, Fennovar_<profile>, "
    "Fennovar_Tools, ZRTools_* (plus internal catalog-hidden selectors: __tools_on/__tools_off and "
    "lmstudio:<backend_model>)";
constexpr std::string_view kSyntaxNote =
    "No API key required. Select ZRTool profile/options via model selector. "
    "Hidden selectors: __tools_on, __tools_off, lmstudio:<backend_model>. "
    "These are not listed in data[].";

std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }

// Compares exactly, so the caller trims and lowers the word first. Aliases are not resolved here;
// nullptr means the word is no profile name.
const ProfileWord* FindProfile(std::string_view word) {
  for (const ProfileWord& profile : kProfiles) {
    if (profile.word == word) return &profile;
  }
  return nullptr;
}

const SelectorOption* FindOption(std::string_view key) {
  for (const SelectorOption& option : kOptions) {
    if (option.key == key) return &option;
  }
  return nullptr;
}

bool IsToolsWord(std::string_view part) {
  return std::find(kToolsWords.begin(), kToolsWords.end(), part) != kToolsWords.end();
}

/// The texts between the separators, trimmed (a text without one is one piece).
std::vector<std::string> Pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  JSON_SplitA(text, separator, pieces);
  for (std::string& piece : pieces) piece = TrimBlanks(piece);
  return pieces;
}

// Joins several findings into one sentence: unknown options foo and bar give "ignored unknown
// option(s): foo, bar", the first call using the long form and the second the short one.
void AddWarning(std::string& warning, std::string_view first, std::string_view next) {
  warning += warning.empty() ? std::string(first) : std::string(next);
}

/// Applies one "key=value" item of the options text to the options document.
void ApplyOptionItem(std::string_view item, JsonDocHandle options, std::string& warning) {
  const size_t equals = item.find('=');
  // An item without '=' or without a key is skipped with no warning. Only the first '=' separates,
  // so a value may hold more of them.
  if (equals == std::string_view::npos || equals == 0) return;
  const std::string key = AsciiLower(TrimBlanks(item.substr(0, equals)));
  const std::string value = TrimBlanks(item.substr(equals + 1));
  const SelectorOption* option = FindOption(key);
  if (option == nullptr) {
    AddWarning(warning, "ignored unknown option(s): " + key, ", " + key);
    return;
  }
  const std::u16string path = Wide(key);
  switch (option->kind) {
    case OptionKind::kFlag: {
      int32_t flag = 0;
      // Text that is no boolean word leaves the flag as the baseline and the profiles set it.
      if (EndpointOption_ParseBoolText(value, flag) != 0) W_JSON_ObjectSetNumberByPath(options, path, flag);
      break;
    }
    case OptionKind::kInteger: {
      // The number is rounded first and then held to the row's limits, so multi_vote_votes=99 is
      // stored as 15 and cot_steps=0 as 1.
      const int32_t number = detail::RoundedNumberText(Wide(value));
      W_JSON_ObjectSetNumberByPath(options, path,
                                   EndpointOption_ClampInt(number, static_cast<int32_t>(option->low),
                                                           static_cast<int32_t>(option->high)));
      break;
    }
    case OptionKind::kReal:
      W_JSON_ObjectSetNumberByPath(
          options, path, EndpointOption_ClampReal(detail::NumberTextValue(Wide(value)), option->low, option->high));
      break;
    case OptionKind::kText:
      // The text is only put in upper case ("h1" becomes "H1"); it is not compared with a list of
      // known values.
      W_JSON_ObjectSetStringByPath(options, path, Wide(detail::AsciiUpper(value)));
      break;
  }
}

}  // namespace

// Gives the profile name for an alias, or an empty text when there is none.
std::string EndpointOption_AliasToProfile(std::string_view text) {
  std::string word = AsciiLower(TrimBlanks(text));
  if (word.rfind("zr/", 0) == 0) word.erase(0, 3);
  // After an optional "zr/", everything up to the next slash is dropped as well, so
  // "zr/group/Fennovar_Full" is looked up as "fennovar_full" and gives "full".
  const size_t slash = word.find('/');
  if (slash != std::string::npos) word.erase(0, slash + 1);
  for (const Alias& alias : kAliases) {
    if (alias.word == word) return std::string(alias.profile);
  }
  return "";
}

// Writes every option, so the document is complete even when the profile sets nothing. It has to
// run before ApplyProfile and the given options, because it overwrites whatever they stored.
void EndpointOption_ApplyDefaults(std::string_view profile, JsonDocHandle options) {
  for (const SelectorOption& option : kOptions) {
    const std::u16string path = Wide(option.key);
    if (option.kind == OptionKind::kText) {
      W_JSON_ObjectSetStringByPath(options, path, Wide(kTimeframeBaseline));
    } else {
      W_JSON_ObjectSetNumberByPath(options, path, option.baseline);
    }
  }
  EndpointOption_ApplyProfile(profile, options);
}

// Only ever sets flags to 1 and never clears one, so several profiles can be applied in any order,
// and "off" beside another profile takes nothing away. An unknown name changes nothing.
void EndpointOption_ApplyProfile(std::string_view profile, JsonDocHandle options) {
  const ProfileWord* word = FindProfile(AsciiLower(TrimBlanks(profile)));
  if (word == nullptr || word->bit == 0) return;
  for (const SelectorOption& option : kOptions) {
    if ((option.profiles & word->bit) != 0) W_JSON_ObjectSetNumberByPath(options, Wide(option.key), 1);
  }
}

// Returns whether the text was understood, not its truth: "off" returns 1 with the value 0. On a
// return of 0 the value is left untouched.
int32_t EndpointOption_ParseBoolText(std::string_view text, int32_t& value) {
  const std::string word = AsciiLower(TrimBlanks(text));
  if (word == "1" || word == "true" || word == "yes" || word == "on") {
    value = 1;
    return 1;
  }
  if (word == "0" || word == "false" || word == "no" || word == "off") {
    value = 0;
    return 1;
  }
  return 0;
}

// Expects low to be no greater than high; both ends are allowed results.
int32_t EndpointOption_ClampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

double EndpointOption_ClampReal(double value, double low, double high) {
  return value < low ? low : (value > high ? high : value);
}

// For example "zr/research+trading:my-model;cot_steps=50" gives the model "my-model", the profiles
// "research+trading" and options in which cot_steps is 20, its upper limit. A return of 1 can
// still come with a warning about ignored parts.
int32_t EndpointOption_ParseModelSelector(std::string_view selector, std::string& model, std::string& profiles,
                                          std::string& optionsJson, std::string& warning, int32_t* toolsMode) {
  // The outs are emptied before the selector is read, so the selector must not be a view into one
  // of them.
  model.clear();
  profiles.clear();
  optionsJson.clear();
  warning.clear();
  int32_t tools = -1;
  if (toolsMode != nullptr) *toolsMode = -1;
  const auto reject = [&](std::string_view text) {
    warning = text;
    return 0;
  };
  const std::string trimmed = TrimBlanks(selector);
  // A blank selector fails without a warning text.
  if (trimmed.empty()) return 0;
  const size_t semicolon = trimmed.find(';');
  // Options are cut off first, so a ':' or '+' inside them cannot be taken for a model or profile
  // mark. Without a ';' the position is npos and substr keeps the whole text.
  const std::string head = trimmed.substr(0, semicolon);
  const std::string optionsText = semicolon == std::string::npos ? "" : trimmed.substr(semicolon + 1);
  const bool prefixed = AsciiLower(head.substr(0, 3)) == "zr/";
  const std::string body = prefixed ? head.substr(3) : head;
  const size_t colon = body.find(':');
  const bool modelGiven = colon != std::string::npos;
  // Only the profile part is lowered; the model keeps its case and any further colons, so
  // "lmstudio:Abc:7b" asks for "Abc:7b".
  const std::string profileText = AsciiLower(TrimBlanks(body.substr(0, colon)));
  std::string chosenModel = modelGiven ? TrimBlanks(body.substr(colon + 1)) : "";
  if (profileText.empty()) return reject(kInvalidSyntax);

  std::vector<std::string> list;
  bool toolsAlias = false;
  bool explicitPart = false;
  std::string ignored;
  for (const std::string& part : Pieces(profileText, "+")) {
    // The "zr/" form is lenient and skips an empty part, as in "zr/full++trading"; without the
    // prefix the same text is rejected. Unknown words below are treated in the same two ways,
    // because an unprefixed text may be a plain model id.
    if (part.empty()) {
      if (prefixed) continue;
      return reject(kInvalidSyntax);
    }
    if (IsToolsWord(part)) {
      tools = 1;
      toolsAlias = explicitPart = true;
    } else if (part == "__tools_on" || part == "__tools_off") {
      tools = part == "__tools_on" ? 1 : 0;
      explicitPart = true;
    } else if (FindProfile(part) != nullptr) {
      list.push_back(part);
    } else if (const std::string alias = EndpointOption_AliasToProfile(part); !alias.empty()) {
      list.push_back(alias);
    } else if (part == "lmstudio") {
      if (chosenModel.empty()) return reject("lmstudio model selector is missing model id");
      // Returns the tools switch to "not given", so order matters: "__tools_on+lmstudio:m" ends
      // with -1 and "lmstudio+__tools_on:m" with 1.
      tools = -1;
      explicitPart = true;
    } else if (prefixed) {
      AddWarning(ignored, "unknown profile '" + part + "', ignored", ", " + part);
    } else {
      return reject("unknown profile '" + part + "'");
    }
  }
  warning = ignored;
  // No part named a profile. A tools word or a bare switch then stands for "off", so
  // "Fennovar_Tools" gives the profiles "off" with tools on, while "zr/foo" falls back to custom
  // and its warning replaces the one collected in the loop.
  if (list.empty()) {
    if (toolsAlias) {
      list.push_back("off");
    } else if (prefixed) {
      warning = "unknown profile '" + profileText + "', using custom";
      list.push_back("custom");
    } else if (explicitPart) {
      list.push_back("off");
    } else {
      return reject(kInvalidSyntax);
    }
  }
  // An unprefixed alias without ':' takes the configured model. A "zr/" selector without one
  // leaves the model empty, and the caller chooses.
  if (!prefixed && !modelGiven) chosenModel = EndpointOption_GetModel();

  const detail::AiuJsonDocument options(u"{}");
  if (options.Handle() <= 0) return reject("unable to build request payload");
  // The order of these steps is the order of precedence: in "zr/full;scanner=off" the profile sets
  // scanner to 1 and the option then puts it back to 0. When a key is given twice, the later valid
  // value stays.
  EndpointOption_ApplyDefaults("off", options.Handle());
  for (const std::string& profile : list) EndpointOption_ApplyProfile(profile, options.Handle());
  if (!TrimBlanks(optionsText).empty()) {
    for (const std::string& item : Pieces(optionsText, ";")) {
      if (!item.empty()) ApplyOptionItem(item, options.Handle(), warning);
    }
  }

  // The results are handed out only after the last point that can reject, so a failed call leaves
  // no partial model, profiles or options. Repeated profiles stay repeated in the list.
  model = chosenModel;
  for (const std::string& profile : list) profiles += (profiles.empty() ? "" : "+") + profile;
  optionsJson = JSON_WideToUtf8(W_JSON_ToString(options.Handle(), 0, 0));
  if (toolsMode != nullptr) *toolsMode = tools;
  return 1;
}

// The index counts from 0 and becomes part of the path, so index 3 fills "data[3].id" and
// "data[3].object".
void EndpointOption_CatalogAddModel(JsonDocHandle catalog, int32_t index, std::string_view id,
                                    std::string_view object) {
  const std::u16string at = u"data[" + detail::PlainNumber(index) + u"]";
  W_JSON_ObjectSetStringByPath(catalog, at + u".id", Wide(id));
  W_JSON_ObjectSetStringByPath(catalog, at + u".object", Wide(object));
}

// Built anew on each call. Profiles and options come from the tables the parser uses, but the
// model ids are a separate list, so a new alias shows up only when it is added there too. Limits
// and baselines are not published.
std::string EndpointOption_ModelCatalogJson() {
  const detail::AiuJsonDocument catalog(u"{}");
  if (catalog.Handle() <= 0) return "{}";
  const JsonDocHandle h = catalog.Handle();
  W_JSON_ObjectSetStringByPath(h, u"object", u"list");
  W_JSON_ObjectSetStringByPath(h, u"syntax.format", Wide(kSyntaxFormat));
  W_JSON_ObjectSetStringByPath(h, u"syntax.note", Wide(kSyntaxNote));
  for (size_t i = 0; i < kProfiles.size(); ++i) {
    const std::u16string at = u"profiles[" + detail::PlainNumber(static_cast<int64_t>(i)) + u"]";
    W_JSON_ObjectSetStringByPath(h, at + u".id", Wide(kProfiles[i].word));
    W_JSON_ObjectSetStringByPath(h, at + u".description", Wide(kProfiles[i].description));
  }
  for (size_t i = 0; i < kCatalogIds.size(); ++i) {
    EndpointOption_CatalogAddModel(h, static_cast<int32_t>(i), kCatalogIds[i], "model");
  }
  for (size_t i = 0; i < kOptions.size(); ++i) {
    const std::u16string at = u"options[" + detail::PlainNumber(static_cast<int64_t>(i)) + u"]";
    W_JSON_ObjectSetStringByPath(h, at + u".key", Wide(kOptions[i].key));
    W_JSON_ObjectSetStringByPath(h, at + u".type", Wide(kOptions[i].typeName));
  }
  return JSON_WideToUtf8(W_JSON_ToString(h, 0, 0));
}

}  // namespace velmaris
