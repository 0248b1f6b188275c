/*
 * Sorts words of many languages into families such as failure, pass or denial, and reads the
 * characters needed to find those words in a line. The hand-written rows are turned once, on first
 * use, into a lookup by folded word and an index of the words of unspaced scripts. A caller
 * converts a line with WithAsciiPunctuation and walks it with LetterAt; a spaced word is then
 * folded and looked up with FamiliesOf, while UnspacedWordAt finds known words inside an unbroken
 * run. The conversion has to come before the walk, because the letter ranges take in some digits
 * of other scripts. All text is read as UTF-8, and a byte that does not decode counts as one
 * unknown character, so the loops keep advancing.
 */
#include "stubs/failure_words.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/text_helpers.h"

namespace velmaris::failure_words {
namespace {

// ---- the words, a table per language ----

/// Words of one family in one language, separated by blanks, written as programs print them (folded when the
/// table is read, so letter case and accents do not matter).
struct WordRow {
  // A label for the reader of the table: ReadTable does not look at it, so a word counts in a line
  // of any language, and equal spellings from two languages share one entry.
  std::string_view language;
  // Bits joined with |; all of them are given to every word of the row.
  uint32_t families;
  // Split at each blank by ReadTable. The literals must reach the program as UTF-8, since DecodeAt
  // reads their bytes.
  std::string_view words;
};

// For words that belong to both error families, such as ERROR; ERRORS carries kError alone and
// FATAL kErrorStart alone.
constexpr uint32_t kErrorLine = kError | kErrorStart;
// For words that deny what follows and also stand as a value meaning nothing, such as NONE or
// ZERO. It is a set of family bits, unrelated to LetterKind::kNone and LetterCase::kNone.
constexpr uint32_t kNone = kDenial | kNoneValue;

// Lookups compare whole words, so each inflected form needs its own entry (FAIL, FAILED, FAILS,
// FAILING). A word may stand in several rows and collects the bits of all of them: NO is in a
// kNone row and in a kVerbDenial row, so it ends with kDenial, kNoneValue and kVerbDenial. Whether
// a word also enters the unspaced index depends on the script of its first character, not on its
// place here. A denied pass such as 未通过 needs no row, as 未 is a denial and 通过 a pass.
constexpr WordRow kWords[] = {
    // Forms of no language: the verdicts of test tools and check lists.
    {"any", kFailVerb, "KO NOK NG"},
    {"any", kPass, "OK"},

    {"English", kFailVerb, "FAIL FAILED FAILS FAILING"},
    {"English", kFailVerb | kSubjectVerb, "WRONG"},
    {"English", kFailNoun, "FAILURE FAILURES MISMATCH MISMATCHES EXCEPTION PANIC TRACEBACK ABORT CRASH CRASHES"},
    {"English", kNegativeResult, "INCORRECT INVALID UNEXPECTED UNSUCCESSFUL"},
    {"English", kRunTime, "PANICKED PANICS ABORTED ABORTING ABORTS MISMATCHED DUMPED CRASHED CORRUPTED"},
    {"English", kError, "ERRORS"},
    {"English", kErrorLine, "ERROR"},
    {"English", kErrorStart, "FATAL"},
    {"English", kCountedException, "EXCEPTIONS"},
    {"English", kPass, "PASS PASSED PASSES SUCCEEDED SUCCESS"},
    {"English", kSuccess, "SUCCEED SUCCESSFUL SUCCESSFULLY COMPLETE COMPLETED CORRECT EXPECTED"},
    {"English", kCounted, "TEST TESTS CHECK CHECKS CASE CASES ASSERTION ASSERTIONS COUNT TOTAL FOUND"},
    {"English", kOccurrence, "IN AT OF ON FOR WHILE DURING FROM THROWN RAISED OCCURRED CAUGHT DETECTED"},
    {"English", kDenial, "NOT NEVER NOTHING WITHOUT"},
    {"English", kNone, "NONE NO ZERO"},
    {"English", kVerbDenial, "NOT NEVER NO"},
    {"English", kHypothetical, "IF WHEN WHENEVER UNLESS ANY"},
    {"English", kNoneValue, "NIL NULL OFF FALSE DISABLED"},
    {"English", kSettingValue, "ON ENABLED STRICT LENIENT ACTIVE INACTIVE ALLOWED"},

    {"German", kFailVerb, "FEHLGESCHLAGEN FEHLGESCHLAGENE GESCHEITERT"},
    {"German", kFailVerb | kSubjectVerb, "FALSCH"},
    {"German", kFailNoun, "AUSNAHME ABBRUCH"},
    {"German", kNegativeResult,
     "ERFOLGLOS UNGÜLTIG UNGÜLTIGE UNGÜLTIGER UNGÜLTIGES UNGÜLTIGEN UNERWARTET UNERWARTETE UNERWARTETER UNERWARTETES "
     "UNERWARTETEN"},
    {"German", kRunTime, "ABGEBROCHEN SPEICHERZUGRIFFSFEHLER STAPELÜBERLAUF SPEICHERABZUG"},
    {"German", kErrorLine, "FEHLER"},
    {"German", kCountedException, "AUSNAHMEN"},
    {"German", kPass, "BESTANDEN"},
    {"German", kSuccess, "ERFOLGREICH KORREKT ABGESCHLOSSEN"},
    {"German", kCounted, "GEFUNDEN PRÜFUNG PRÜFUNGEN"},
    {"German", kOccurrence, "BEI IM WÄHREND"},
    {"German", kDenial, "KEINEN NICHTS OHNE"},
    {"German", kNone, "KEIN KEINE KEINER"},
    {"German", kNoneValue, "NEIN"},
    {"German", kDenial | kVerbDenial, "NICHT NIE"},
    {"German", kHypothetical, "WENN FALLS"},
    {"German", kSettingValue, "AKTIV AKTIVIERT DEAKTIVIERT"},

    {"French", kFailVerb, "ÉCHEC ÉCHECS ÉCHOUÉ ÉCHOUÉE ÉCHOUÉS ÉCHOUÉES"},
    {"French", kNegativeResult,
     "INCORRECTE INCORRECTS INCORRECTES INVALIDE INVALIDES INATTENDU INATTENDUE INATTENDUS INATTENDUES FAUX FAUSSE"},
    {"French", kRunTime, "ABANDON"},
    {"French", kError, "ERREURS"},
    {"French", kErrorLine, "ERREUR"},
    {"French", kPass, "RÉUSSI RÉUSSIE"},
    {"French", kSuccess, "TERMINER TERMINÉ CORRECTE"},
    {"French", kOccurrence, "DU DE DES EN"},
    {"French", kDenial, "SANS JAMAIS RIEN"},
    {"French", kNone, "AUCUN AUCUNE"},
    {"French", kNoneValue | kVerbDenial, "NON"},
    {"French", kDenial | kVerbDenial, "PAS"},
    {"French", kHypothetical, "SI LORSQUE QUAND"},
    {"French", kSettingValue, "ACTIVÉE DÉSACTIVÉ DÉSACTIVÉE"},

    {"Spanish", kFailVerb, "FALLO FALLOS FALLA FALLAN FALLARON FALLIDA FALLIDO FALLIDAS FALLIDOS"},
    {"Spanish", kFailNoun, "EXCEPCIÓN"},
    {"Spanish", kNegativeResult, "INCORRECTO INCORRECTA INVÁLIDO INVÁLIDA INESPERADO INESPERADA"},
    {"Spanish", kRunTime, "ABORTADO"},
    {"Spanish", kError, "ERRORES"},
    {"Spanish", kCountedException, "EXCEPCIONES"},
    {"Spanish", kPass, "SUPERADA SUPERADO"},
    {"Spanish", kSuccess, "SUPERADAS COMPLETAR COMPLETADO COMPLETADA CORRECTO CORRECTA EXITOSO EXITOSA"},
    {"Spanish", kCounted, "PRUEBA PRUEBAS"},
    {"Spanish", kOccurrence, "DEL"},
    {"Spanish", kDenial, "NINGÚN SIN NUNCA"},
    {"Spanish", kNone, "NINGUNO NINGUNA NADA"},
    {"Spanish", kHypothetical, "CUANDO"},
    {"Spanish", kSettingValue, "ACTIVO ACTIVADO ACTIVADA DESACTIVADO"},

    {"Polish", kFailVerb,
     "NIEPOWODZENIE NIEUDANY NIEUDANA NIEUDANE NIEZALICZONY NIEZALICZONA NIEZALICZONE NIEZDANY NIEZDANA"},
    {"Polish", kNegativeResult, "NIEPOPRAWNY NIEPOPRAWNA NIEPOPRAWNE NIEPRAWIDŁOWY NIEPRAWIDŁOWA NIEPRAWIDŁOWE BŁĘDNY "
                                "BŁĘDNA BŁĘDNE"},
    {"Polish", kError, "BŁĘDY BŁĘDÓW"},
    {"Polish", kErrorLine, "BŁĄD"},
        {"Polish", kSuccess,
     "ZALICZONY ZALICZONA ZALICZONE POWIÓDŁ POWIODŁA POWIODŁO POWIODŁY POPRAWNY POPRAWNA POPRAWNE"},
    {"Polish", kCounted, "TESTÓW SPRAWDZENIE SPRAWDZENIA"},
    {"Polish", kDenial, "BEZ"},
    {"Polish", kNone, "BRAK"},
    {"Polish", kHypothetical, "JEŚLI JEŻELI GDY"},

    {"Italian", kFailVerb, "FALLITO FALLITA FALLITI FALLITE"},
    {"Italian", kFailNoun, "FALLIMENTO ECCEZIONE"},
    {"Italian", kNegativeResult, "ERRATO ERRATA ERRATI SBAGLIATO SBAGLIATA SBAGLIATI"},
    {"Italian", kError, "ERRORI"},
    {"Italian", kErrorLine, "ERRORE"},
    {"Italian", kPass, "SUPERATO SUPERATA SUPERATI SUPERATE"},
    {"Italian", kSuccess, "RIUSCITO RIUSCITA RIUSCITI CORRETTO CORRETTA SUCCESSO"},
    {"Italian", kCounted, "CONTROLLO CONTROLLI VERIFICA VERIFICHE"},
    {"Italian", kNone, "NESSUN NESSUNO NESSUNA"},
    {"Italian", kHypothetical, "SE"},

    {"Portuguese", kFailVerb, "FALHOU FALHA FALHAS FALHADO FALHADA FALHARAM REPROVADO REPROVADA"},
    {"Portuguese", kFailNoun, "EXCEÇÃO"},
    {"Portuguese", kNegativeResult, "INCORRETO INCORRETA ERRADO ERRADA"},
    {"Portuguese", kError, "ERROS"},
    {"Portuguese", kErrorLine, "ERRO"},
    {"Portuguese", kPass, "APROVADO APROVADA PASSOU"},
    {"Portuguese", kSuccess, "SUCESSO CONCLUÍDO"},
    {"Portuguese", kCounted, "TESTE TESTES VERIFICAÇÃO VERIFICAÇÕES"},
    {"Portuguese", kNone, "NENHUM NENHUMA"},
    {"Portuguese", kDenial | kVerbDenial, "NÃO"},

    {"Dutch", kFailVerb, "MISLUKT MISLUKTE GEFAALD FAALT"},
    {"Dutch", kFailNoun, "UITZONDERING"},
    {"Dutch", kNegativeResult, "ONJUIST ONGELDIG ONGELDIGE FOUTIEF"},
    {"Dutch", kError, "FOUTEN"},
    {"Dutch", kErrorLine | kNegativeResult, "FOUT"},
    {"Dutch", kPass, "GESLAAGD GELUKT"},
    {"Dutch", kSuccess, "JUIST"},
    {"Dutch", kNone, "GEEN"},
    {"Dutch", kDenial | kVerbDenial, "NIET"},

    {"Swedish, Danish and Norwegian", kFailVerb,
     "MISSLYCKADES MISSLYCKAD MISSLYCKADE UNDERKÄND MISLYKKEDES MISLYKTES MISLYKKET"},
    {"Swedish, Danish and Norwegian", kErrorLine, "FEL FEJL FEIL"},
    {"Swedish, Danish and Norwegian", kPass, "GODKÄND GODKÄNT BESTÅET BESTÅTT"},
    {"Swedish, Danish and Norwegian", kSuccess, "LYCKADES LYKTES LYKKEDES"},
    {"Swedish, Danish and Norwegian", kNone, "INGA INGEN"},
    {"Swedish, Danish and Norwegian", kVerbDenial, "INTE IKKE"},

    {"Finnish", kFailVerb, "EPÄONNISTUI HYLÄTTY"},
    {"Finnish", kError, "VIRHEET VIRHEITÄ"},
    {"Finnish", kErrorLine, "VIRHE"},
    {"Finnish", kPass, "HYVÄKSYTTY"},
    {"Finnish", kSuccess, "ONNISTUI"},
    {"Finnish", kVerbDenial, "EI"},

    {"Czech and Slovak", kFailVerb,
     "SELHAL SELHALO SELHALA SELHALY NEÚSPĚŠNÝ NEÚSPĚŠNĚ NEÚSPĚŠNÁ NEPROŠEL NEPROŠLO NEPROŠLA ZLYHAL ZLYHALO ZLYHALA "
     "NEÚSPEŠNÝ NEÚSPEŠNE"},
    {"Czech and Slovak", kFailNoun, "SELHÁNÍ"},
    {"Czech and Slovak", kError, "CHYBY CHYB"},
    {"Czech and Slovak", kErrorLine, "CHYBA"},
    {"Czech and Slovak", kPass, "PROŠEL PROŠLO PROŠLA"},
    {"Czech and Slovak", kSuccess, "ÚSPĚŠNÝ ÚSPĚŠNĚ ÚSPĚŠNÁ ÚSPEŠNE"},
    {"Czech and Slovak", kNone, "ŽÁDNÉ ŽÁDNÁ ŽÁDNÝ ŽIADNE"},

    {"Hungarian", kFailVerb, "SIKERTELEN MEGBUKOTT"},
    {"Hungarian", kNegativeResult, "HIBÁS"},
    {"Hungarian", kError, "HIBÁK"},
    {"Hungarian", kErrorLine, "HIBA"},
    {"Hungarian", kSuccess, "SIKERES SIKERESEN"},
    {"Hungarian", kVerbDenial, "NEM"},
    {"Hungarian", kNone | kPostDenial, "NINCS"},

    {"Romanian", kFailVerb, "EȘUAT EȘUATĂ EŞUAT"},
    {"Romanian", kFailNoun, "EȘEC EŞEC"},
    {"Romanian", kNegativeResult, "GREȘIT GREȘITĂ"},
    {"Romanian", kError, "ERORI"},
    {"Romanian", kErrorLine, "EROARE"},
    {"Romanian", kPass, "TRECUT"},
    {"Romanian", kSuccess, "REUȘIT REUŞIT"},
    {"Romanian", kNone, "NICIO NICIUN"},
    {"Romanian", kVerbDenial, "NU"},

    {"Turkish", kFailVerb, "BAŞARISIZ GEÇMEDİ GEÇEMEDİ"},
    {"Turkish", kNegativeResult, "HATALI YANLIŞ"},
    {"Turkish", kError, "HATALAR"},
    {"Turkish", kErrorLine, "HATA"},
    {"Turkish", kPass, "GEÇTİ"},
    {"Turkish", kSuccess, "BAŞARILI BAŞARIYLA"},
    {"Turkish", kCounted, "KONTROL"},
    {"Turkish", kNone | kPostDenial, "YOK"},
    {"Turkish", kPostDenial, "DEĞİL"},

    {"Indonesian and Malay", kFailVerb, "GAGAL"},
    {"Indonesian and Malay", kNegativeResult, "SALAH"},
    {"Indonesian and Malay", kErrorLine, "KESALAHAN GALAT RALAT"},
    {"Indonesian and Malay", kPass, "LULUS"},
    {"Indonesian and Malay", kSuccess, "BERHASIL SUKSES"},
    {"Indonesian and Malay", kCounted, "UJI PENGUJIAN"},
    {"Indonesian and Malay", kDenial, "TANPA"},
    {"Indonesian and Malay", kDenial | kVerbDenial, "TIDAK"},

    {"Greek", kFailVerb, "ΑΠΕΤΥΧΕ ΑΠΕΤΥΧΑΝ"},
    {"Greek", kFailNoun, "ΑΠΟΤΥΧΙΑ"},
    {"Greek", kNegativeResult, "ΛΑΘΟΣ"},
    {"Greek", kError, "ΣΦΑΛΜΑΤΑ"},
    {"Greek", kErrorLine, "ΣΦΑΛΜΑ"},
    {"Greek", kPass, "ΠΕΡΑΣΕ"},
    {"Greek", kSuccess, "ΕΠΙΤΥΧΙΑ ΕΠΙΤΥΧΗΣ ΕΠΙΤΥΧΩΣ"},
    {"Greek", kNone, "ΚΑΝΕΝΑ ΚΑΝΕΝΑΣ"},
    {"Greek", kDenial, "ΧΩΡΙΣ"},
    {"Greek", kVerbDenial, "ΔΕΝ"},

    {"Russian and Ukrainian", kFailVerb,
     "ПРОВАЛ ПРОВАЛЕН ПРОВАЛЕНО ПРОВАЛЕНА ПРОВАЛЕНЫ ПРОВАЛИЛСЯ ПРОВАЛИЛАСЬ ПРОВАЛИЛОСЬ ПРОВАЛИЛИСЬ НЕУДАЧНО "
     "НЕУСПЕШНО НЕУСПЕШНЫЙ НЕВДАЛО"},
    {"Russian and Ukrainian", kFailNoun, "НЕУДАЧА НЕУДАЧИ СБОЙ ИСКЛЮЧЕНИЕ НЕВДАЧА"},
    {"Russian and Ukrainian", kNegativeResult,
     "НЕВЕРНО НЕВЕРНЫЙ НЕВЕРНАЯ НЕВЕРНОЕ НЕПРАВИЛЬНО НЕПРАВИЛЬНЫЙ НЕКОРРЕКТНО НЕКОРРЕКТНЫЙ НЕПРАВИЛЬНИЙ"},
    {"Russian and Ukrainian", kError, "ОШИБКИ ОШИБОК ПОМИЛКИ ПОМИЛОК"},
    {"Russian and Ukrainian", kErrorLine, "ОШИБКА ПОМИЛКА"},
    {"Russian and Ukrainian", kPass, "ПРОЙДЕН ПРОЙДЕНО ПРОЙДЕНА ПРОЙДЕНЫ УСПЕШНО УСПІШНО"},
    {"Russian and Ukrainian", kSuccess, "УСПЕХ ВЕРНО ПРАВИЛЬНО"},
    {"Russian and Ukrainian", kCounted, "ТЕСТ ТЕСТА ТЕСТОВ ТЕСТЫ ПРОВЕРКА ПРОВЕРКИ ПРОВЕРОК"},
    {"Russian and Ukrainian", kDenial, "БЕЗ"},
    {"Russian and Ukrainian", kDenial | kNoneValue | kPostDenial, "НЕТ НЕМАЄ"},
    {"Russian and Ukrainian", kDenial | kVerbDenial, "НЕ"},
    {"Russian and Ukrainian", kHypothetical, "ЕСЛИ ЯКЩО"},

    {"Hebrew", kFailVerb, "נכשל נכשלה נכשלו"},
    {"Hebrew", kFailNoun, "כישלון"},
    {"Hebrew", kError, "שגיאות"},
    {"Hebrew", kErrorLine, "שגיאה"},
    {"Hebrew", kPass, "עבר עברה"},
    {"Hebrew", kSuccess, "הצליח הצליחה הצלחה"},
    {"Hebrew", kDenial, "אין ללא"},
    {"Hebrew", kDenial | kVerbDenial, "לא"},

    {"Arabic, Persian and Urdu", kFailVerb, "فشل فشلت فشلا ناموفق شکست ناکام"},
    {"Arabic, Persian and Urdu", kFailNoun, "الفشل استثناء"},
    {"Arabic, Persian and Urdu", kNegativeResult, "خاطئ خاطئة"},
    {"Arabic, Persian and Urdu", kError, "أخطاء الأخطاء"},
    {"Arabic, Persian and Urdu", kErrorLine, "خطأ خطا خرابی"},
    {"Arabic, Persian and Urdu", kPass, "ناجح نجح"},
    {"Arabic, Persian and Urdu", kSuccess, "نجاح ينجح تنجح صحيح صحيحة موفق کامیاب"},
    {"Arabic, Persian and Urdu", kCounted, "اختبار اختبارات الاختبار الاختبارات"},
    {"Arabic, Persian and Urdu", kOccurrence, "في"},
    {"Arabic, Persian and Urdu", kDenial, "بدون"},
    {"Arabic, Persian and Urdu", kDenial | kNoneValue | kVerbDenial, "لا"},
    {"Arabic, Persian and Urdu", kVerbDenial, "لم ليس غير"},
    {"Arabic, Persian and Urdu", kPostDenial, "نہیں"},
    {"Arabic, Persian and Urdu", kHypothetical, "إذا"},

    {"Hindi and Bengali", kFailVerb, "विफल असफल अनुत्तीर्ण ব্যর্থ"},
    {"Hindi and Bengali", kFailNoun, "विफलता"},
    {"Hindi and Bengali", kNegativeResult, "गलत ग़लत"},
    {"Hindi and Bengali", kError, "त्रुटियाँ त्रुटियां"},
    {"Hindi and Bengali", kErrorLine, "त्रुटि ত্রুটি"},
    {"Hindi and Bengali", kPass, "पास उत्तीर्ण পাস"},
    {"Hindi and Bengali", kSuccess, "सफल सफलतापूर्वक সফল"},
    {"Hindi and Bengali", kCounted, "परीक्षण जाँच जांच"},
    {"Hindi and Bengali", kDenial, "बिना"},
    {"Hindi and Bengali", kPostDenial, "नहीं না নেই"},
    {"Hindi and Bengali", kHypothetical, "यदि अगर"},

    // Written without blanks between words: these are found inside a run of letters.
    {"Chinese", kFailVerb, "失败 失敗"},
    {"Chinese", kFailNoun, "异常 異常"},
    {"Chinese", kNegativeResult, "不正确 不正確"},
    {"Chinese", kErrorLine | kNegativeResult, "错误 錯誤"},
    {"Chinese", kPass, "通过 通過"},
    {"Chinese", kSuccess, "成功 正确 正確"},
    {"Chinese", kCounted, "测试 測試 检查 檢查 项 項 个 個"},
    {"Chinese", kDenial, "没有 沒有"},
    {"Chinese", kDenial | kNoneValue, "无 無"},
    {"Chinese", kDenial | kVerbDenial, "不 未"},
    {"Chinese", kHypothetical, "如果"},

    {"Japanese", kFailVerb, "不合格"},
    {"Japanese", kFailNoun, "例外"},
    {"Japanese", kNegativeResult, "不正"},
    {"Japanese", kErrorLine, "エラー"},
    {"Japanese", kPass, "合格"},
    {"Japanese", kCounted, "テスト 試験 件"},
    {"Japanese", kNoneValue | kPostDenial, "なし"},
    {"Japanese", kPostDenial, "ない ません"},
    {"Japanese", kHypothetical, "もし"},

    {"Korean", kFailVerb, "실패"},
    {"Korean", kFailNoun, "예외"},
    {"Korean", kNegativeResult, "잘못"},
    {"Korean", kErrorLine, "오류 에러"},
    {"Korean", kPass, "통과"},
    {"Korean", kSuccess, "성공"},
    {"Korean", kCounted, "테스트 검사 개"},
    {"Korean", kNoneValue | kPostDenial, "없음"},
    {"Korean", kPostDenial, "없습니다 없다 못 않"},
    {"Korean", kHypothetical, "만약"},

    {"Thai", kFailVerb, "ล้มเหลว"},
    {"Thai", kErrorLine, "ข้อผิดพลาด ผิดพลาด"},
    {"Thai", kPass, "ผ่าน"},
    {"Thai", kSuccess, "สำเร็จ"},
    {"Thai", kCounted, "ทดสอบ"},
    {"Thai", kDenial | kNoneValue, "ไม่มี"},
    {"Thai", kVerbDenial, "ไม่"},
};

// ---- reading UTF-8 ----

struct Decoded {
  // U+FFFD, the replacement character, stands for a byte that does not decode. It lies in none of
  // the letter ranges below and has no folded or ASCII form, so such a byte ends a word and is
  // copied unchanged.
  char32_t code = 0xFFFD;
  // Bytes used, at least 1 even on failure; every loop here adds it to its position and would hang
  // on 0.
  size_t size = 1;
};

// Decodes the character that starts at byte `at`, which must be below text.size(). A stray trail
// byte, a bad lead byte or a sequence cut off by the end of the text gives the default result, so
// the caller moves on by one byte and can pick up the next good character.
Decoded DecodeAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  // The lead byte tells the length. 0x80 to 0xBF are trail bytes, and 0xC0 and 0xC1 could only
  // start an overlong form of an ASCII character, so both groups get 0 and are refused.
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // Must come before the loop, which reads size - 1 bytes after the lead without checking the
  // bounds again.
  if (size == 0 || at + size > text.size()) return {};
  // Keeps the payload bits of the lead: 5 for two bytes, 4 for three, 3 for four. For "é", bytes
  // C3 A9, 0xC3 & 0x1F is 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    const auto trail = static_cast<unsigned char>(text[at + i]);
    if ((trail & 0xC0) != 0x80) return {};
    code = (code << 6) | (trail & 0x3F);
  }
  return {code, size};
}

// The reverse of DecodeAt: the high bits go into the lead byte and each trail byte takes six more.
// U+0416 becomes D0 96, as 0x416 >> 6 is 0x10 and 0x416 & 0x3F is 0x16.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Both ends belong to the range.
bool In(char32_t code, char32_t first, char32_t last) { return code >= first && code <= last; }

/// Letters of scripts written with blanks between words (the digits of other scripts are made ASCII first).
bool IsSpacedLetter(char32_t c) {
  // The ranges hold vowel signs and points as well as letters, so a Hindi or pointed Hebrew word
  // is not cut in the middle. Signs between them are left out to end a word: × and ÷, the Greek
  // question mark and raised dot, the Arabic full stop, the dandas. U+06D5 to U+06FF still
  // includes the digits U+06F0 to U+06F9, which is why those must already be ASCII.
  return (In(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) || (In(c, 0x370, 0x3FF) && c != 0x37E && c != 0x387) ||
         In(c, 0x400, 0x52F) || In(c, 0x591, 0x5F2) || In(c, 0x610, 0x61A) || In(c, 0x620, 0x65F) ||
         In(c, 0x66E, 0x6D3) || In(c, 0x6D5, 0x6FF) || In(c, 0x900, 0x963) || In(c, 0x970, 0x97F) ||
         In(c, 0x980, 0x9E5) || In(c, 0x9F0, 0x9FF) || In(c, 0x1E00, 0x1EFF);
}
/// Letters of scripts written without blanks between words: Thai, Hangul, kana, Han.
bool IsUnspacedLetter(char32_t c) {
  // The long-vowel mark U+30FC counts as a letter, so エラー stays one run, while the middle dot
  // U+30FB separates words and is left out. Half-width katakana (U+FF66 to U+FF9F) begins above
  // the full-width forms that AsciiForm converts.
  return In(c, 0xE01, 0xE3A) || In(c, 0xE40, 0xE4E) || In(c, 0x1100, 0x11FF) || In(c, 0x3005, 0x3007) ||
         In(c, 0x3041, 0x309F) || (In(c, 0x30A0, 0x30FF) && c != 0x30FB) || In(c, 0x3130, 0x318F) ||
         In(c, 0x3400, 0x4DBF) || In(c, 0x4E00, 0x9FFF) || In(c, 0xAC00, 0xD7A3) || In(c, 0xF900, 0xFAFF) ||
         In(c, 0xFF66, 0xFF9F);
}

// ---- folding ----

// The base letters of Latin-1's letters from U+00C0 (capital and small share a place); "." keeps the letter.
constexpr std::string_view kLatin1Bases = "AAAAAA.CEEEEIIII.NOOOOO.OUUUUY..";
// The base letters of Latin Extended-A, U+0100 to U+017F.
constexpr std::string_view kLatinExtendedABases =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII..JJKKKLLLLLLLLLLNNNNNNNNNOOOOOO..RRRRRRSSSSSSSSTTTTTTUUUUUU"
    "UUUUUUWWYYYZZZZZZS";
// FoldedLetter indexes both strings by code point without a bounds check, so one letter too few or
// too many would shift every base after it; the lengths must equal the sizes of the two blocks.
static_assert(kLatin1Bases.size() == 32 && kLatinExtendedABases.size() == 128);

/// The folded form of one letter; 0 when it stays as written.
char32_t FoldedLetter(char32_t c) {
  // Folding goes to capitals, the form in which most rows are written. Capitals without an accent
  // fall through to the final 0 and are kept.
  if (In(c, 'a', 'z')) return c - 'a' + 'A';
  if (In(c, 0xC0, 0xFF)) {
    // Ÿ has its capital outside Latin-1, at U+0178. Clearing the case bit would lead to the place
    // of ß, whose entry is ".", so ÿ is answered first.
    if (c == 0xFF) return 'Y';
    // Clearing bit 0x20 puts a small letter on its capital: é is 0xE9, & 0xDF gives 0xC9, and
    // place 9 holds E.
    const char base = kLatin1Bases[(c & 0xDF) - 0xC0];
    return base == '.' ? 0 : base;
  }
  if (In(c, 0x100, 0x17F)) {
    // Here the string has a place for each code point, capital and small alike: ł is U+0142, place
    // 66, which holds L. The Turkish dotless ı at place 49 gives I, so "başarısız" and "basarisiz"
    // both fold to BASARISIZ.
    const char base = kLatinExtendedABases[c - 0x100];
    return base == '.' ? 0 : base;
  }
  // The horned O and U of Vietnamese, which lie beyond Latin Extended-A.
  if (c == 0x1A0 || c == 0x1A1) return 'O';
  if (c == 0x1AF || c == 0x1B0) return 'U';
  // S and T with a comma below. The cedilla forms are in Latin Extended-A, so EȘUAT and EŞUAT both
  // become ESUAT.
  if (In(c, 0x218, 0x219)) return 'S';
  if (In(c, 0x21A, 0x21B)) return 'T';
  // Greek: capitals without the tonos or dialytika, final sigma as sigma.
  switch (c) {
    case 0x386: case 0x3AC: return 0x391;
    case 0x388: case 0x3AD: return 0x395;
    case 0x389: case 0x3AE: return 0x397;
    case 0x38A: case 0x3AF: case 0x3CA: case 0x390: return 0x399;
    case 0x38C: case 0x3CC: return 0x39F;
    case 0x38E: case 0x3CD: case 0x3CB: case 0x3B0: return 0x3A5;
    case 0x38F: case 0x3CE: return 0x3A9;
    // Has to be settled before the shift by 0x20 below, which would send final sigma to U+03A2, a
    // code point with no letter.
    case 0x3C2: return 0x3A3;
    default: break;
  }
  if (In(c, 0x3B1, 0x3C9)) return c - 0x20;
  // Cyrillic: capitals, "ё" as "Е".
  if (c == 0x401 || c == 0x451) return 0x415;
  if (In(c, 0x430, 0x44F)) return c - 0x20;
  // Moves U+0450 to U+045F onto U+0400 to U+040F, for example Ukrainian і (U+0456) to І (U+0406).
  // The test for ё stands earlier, as this shift would give Ё instead of Е.
  if (In(c, 0x450, 0x45F)) return c - 0x50;
  // Covers letters that are already folded, scripts without case, digits and signs alike: the
  // caller copies the original bytes.
  return 0;
}

/// True for a small letter of the scripts with case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
bool IsSmallLetter(char32_t c) {
  if (In(c, 'a', 'z') || (In(c, 0xDF, 0xFF) && c != 0xF7) || In(c, 0x3AC, 0x3CE) || In(c, 0x430, 0x45F)) return true;
  if (c == 0x138 || c == 0x149 || c == 0x17F) return true;
  // In Latin Extended-A capitals and small letters alternate, but which of them is odd changes
  // along the block, because ĸ, ŉ and Ÿ have no partner beside them. So ā (U+0101) is small and
  // odd, while ł (U+0142) and ž (U+017E) are small and even. ĸ, ŉ and ſ do not fit the pattern and
  // are answered above.
  const bool odd = (c & 1) != 0;
  return (In(c, 0x100, 0x137) && odd) || (In(c, 0x139, 0x148) && !odd) || (In(c, 0x14A, 0x177) && odd) ||
         (In(c, 0x179, 0x17E) && !odd);
}
// Lets CaseOf tell a word in capitals from one where case means nothing, such as digits or Han.
bool HasCase(char32_t c) {
  return In(c, 'A', 'Z') || In(c, 'a', 'z') || (In(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) ||
         In(c, 0x370, 0x3FF) || In(c, 0x400, 0x52F) || In(c, 0x1E00, 0x1EFF);
}

// ---- the table, read once ----

struct WordTable {
  // From a folded word to the joined bits of every row that lists it. Words of unspaced scripts
  // are here too, so FamiliesOf serves both kinds.
  std::unordered_map<std::string, uint32_t> families;
  /// The words of scripts without blanks by their first character's bytes, longest first.
  std::unordered_map<std::string, std::vector<std::string>> unspaced;
};

// Runs inside the initialisation of the static in Table(), so neither this function nor Folded and
// LetterAt, which it calls, may use Table(): entering that initialisation again is undefined
// behaviour.
WordTable ReadTable() {
  WordTable table;
  for (const WordRow& row : kWords) {
    size_t from = 0;
    while (from < row.words.size()) {
      size_t end = row.words.find(' ', from);
      if (end == std::string_view::npos) end = row.words.size();
      // Keys are stored folded, so two spellings that differ by an accent or by case meet in one
      // entry.
      const std::string word = Folded(row.words.substr(from, end - from));
      from = end + 1;
      // Two blanks in a row give an empty piece; LetterAt below reads the first byte and needs one
      // to be there.
      if (word.empty()) continue;
      // Adds bits instead of assigning them, so a later row with the same word does not wipe out
      // an earlier one.
      table.families[word] |= row.families;
      if (LetterAt(word, 0).kind == LetterKind::kUnspaced) {
        // The key is the whole first character, three bytes for 失, so a lookup compares only the
        // words that begin with it.
        auto& words = table.unspaced[word.substr(0, DecodeAt(word, 0).size)];
        // A word listed in two rows already has its families joined above and needs one place
        // here.
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
      }
    }
  }
  for (auto& [first, words] : table.unspaced) {
    // UnspacedWordAt takes the first match, so 不正确 (9 bytes) must come before 不正 (6) and 不 (3);
    // otherwise a bad result would be read as a denial followed by something else. The order among
    // equal lengths does not matter, since only one of them can match at a given place.
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }
  return table;
}

const WordTable& Table() {
  // Built on the first call, so it does not depend on the initialisation order of other files; C++
  // makes concurrent first calls wait for one build. It is constant afterwards.
  static const WordTable table = ReadTable();
  return table;
}

/// The ASCII form of a punctuation mark, digit or blank of another script; 0 for none.
char32_t AsciiForm(char32_t c) {
  // This block repeats ASCII 0x21 to 0x7E in the same order, letters and digits included: "："
  // (U+FF1A) becomes ":" and "Ｆ" (U+FF26) becomes "F", so a full-width ＦＡＩＬ can be found as FAIL.
  if (In(c, 0xFF01, 0xFF5E)) return c - 0xFEE0;  // the full-width forms
  // The ten digits of each script follow one another, so the distance from its zero is the value:
  // U+0663 gives '3'.
  if (In(c, 0x660, 0x669)) return '0' + (c - 0x660);
  if (In(c, 0x6F0, 0x6F9)) return '0' + (c - 0x6F0);
  if (In(c, 0x966, 0x96F)) return '0' + (c - 0x966);
  if (In(c, 0x9E6, 0x9EF)) return '0' + (c - 0x9E6);
  switch (c) {
    case 0xA0: case 0x3000: return ' ';
    case 0x3001: case 0x60C: return ',';
    case 0x3002: case 0x6D4: case 0x964: case 0x965: return '.';
    case 0x61B: return ';';
    case 0x61F: return '?';
    case 0x66A: return '%';
    default: return 0;
  }
}

}  // namespace

// The word must already have gone through Folded: "ECHOUE" is found, "Échoué" is not. An unknown
// word gives 0, no family bit at all.
uint32_t FamiliesOf(std::string_view folded) {
  const auto& families = Table().families;
  const auto found = families.find(std::string(folded));
  return found == families.end() ? 0 : found->second;
}

// Folds letter by letter: "ungültig" becomes "UNGULTIG", with ü as a plain U and not UE. The
// length can change (é shrinks from two bytes to one), so offsets into the result do not fit the
// original word.
std::string Folded(std::string_view word) {
  std::string folded;
  for (size_t at = 0; at < word.size();) {
    const Decoded d = DecodeAt(word, at);
    // Handled here because FoldedLetter can return just one letter and ß becomes two.
    if (d.code == 0xDF) {
      folded += "SS";
    } else if (const char32_t letter = FoldedLetter(d.code); letter != 0) {
      AppendUtf8(folded, letter);
    } else {
      // Copies the original bytes instead of encoding d.code again, so a byte that did not decode
      // stays itself and is not replaced by U+FFFD.
      folded.append(word.substr(at, d.size));
    }
    at += d.size;
  }
  return folded;
}

// `at` must be below text.size() and at the start of a character. The size is given for kNone as
// well, so a caller can step over whatever is not a letter.
Letter LetterAt(std::string_view text, size_t at) {
  // ASCII word characters are recognised here, as the ranges of IsSpacedLetter begin only at
  // U+00C0.
  if (IsWordChar(text[at])) return {LetterKind::kSpaced, 1};
  const Decoded d = DecodeAt(text, at);
  if (IsSpacedLetter(d.code)) return {LetterKind::kSpaced, d.size};
  if (IsUnspacedLetter(d.code)) return {LetterKind::kUnspaced, d.size};
  return {LetterKind::kNone, d.size};
}

// One small letter decides: "Error" gives kSmallLetters, "ERROR" and "E5" give kCapitals, and
// "123", "错误" or an empty word gives kNone. It needs the word as written, since folding turns
// small letters into capitals.
LetterCase CaseOf(std::string_view word) {
  bool cased = false;
  for (size_t at = 0; at < word.size();) {
    const Decoded d = DecodeAt(word, at);
    if (IsSmallLetter(d.code)) return LetterCase::kSmallLetters;
    cased = cased || HasCase(d.code);
    at += d.size;
  }
  return cased ? LetterCase::kCapitals : LetterCase::kNone;
}

// Gives the length in bytes of the longest table word that starts at `at` and ends no later than
// `end`, or 0. In "测试失败", with `end` at 12, position 6 finds 失败 and returns 6. The text is
// compared unfolded, which is enough because FoldedLetter leaves these scripts alone. `at` must be
// below `end`.
size_t UnspacedWordAt(std::string_view text, size_t at, size_t end) {
  const auto& unspaced = Table().unspaced;
  const auto found = unspaced.find(std::string(text.substr(at, DecodeAt(text, at).size)));
  if (found == unspaced.end()) return 0;
  for (const std::string& word : found->second) {
    // The size test comes first so that a word reaching past `end` is passed over and a shorter
    // one further down the list can still match; `end - at` is unsigned and would wrap if `at`
    // were larger.
    if (word.size() <= end - at && text.compare(at, word.size(), word) == 0) return word.size();
  }
  return 0;
}

// Lets later steps look for ASCII marks and digits only: "失败：0" becomes "失败:0", 10 bytes down to
// 8. Positions in the result therefore do not fit the original line.
std::string WithAsciiPunctuation(std::string_view line) {
  std::string plain;
  // Enough for the whole result, as a character is either copied or replaced by a single byte.
  plain.reserve(line.size());
  for (size_t at = 0; at < line.size();) {
    const Decoded d = DecodeAt(line, at);
    // ASCII characters and bytes that did not decode have size 1 and are copied without a lookup.
    // The 0 that means "no form" cannot be mistaken for a result, because no mark maps to it.
    if (const char32_t ascii = d.size > 1 ? AsciiForm(d.code) : 0; ascii != 0) {
      plain.push_back(static_cast<char>(ascii));
    } else {
      plain.append(line.substr(at, d.size));
    }
    at += d.size;
  }
  return plain;
}

}  // namespace velmaris::failure_words
