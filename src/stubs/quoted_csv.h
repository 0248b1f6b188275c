#pragma once
// The quoted CSV codec of the requirement ledgers: fields whose text may hold commas, double quotes and line
// breaks. A quoted section starts at a double quote outside one and ends at the next double quote not followed
// by a second; inside it "" is one literal quote and commas and line breaks are content. A line break is CR LF,
// a lone CR or a lone LF; the canonical form writes every field quoted, fields joined by ",", records by CR LF.
// Bytes 128 to 255 pass unchanged. No operation fails.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Every CR LF, lone CR and lone LF made CR LF.
std::string NormalizeCsvLineBreaks(std::string_view text);
/// The value with CR LF line breaks and doubled quotes, between two double quotes.
std::string CsvQuoteField(std::string_view text);
/// 0 for an empty text; else 1 plus the line breaks outside quotes that are followed by more bytes.
int CsvRecordCount(std::string_view text);
/// Record n (1-based) byte for byte, without its line break; empty beyond the last record.
std::string CsvRecord(std::string_view text, int n);
/// 1 plus the commas outside quotes; 0 when the record ends inside an open quoted section.
int CsvFieldCount(std::string_view record);
/// Field n (1-based) unquoted, line breaks made CR LF; empty beyond the last field.
std::string CsvField(std::string_view record, int n);
/// True when the record has n fields and equals their canonical re-quoting byte for byte.
bool IsCanonicalCsvRecord(std::string_view record, int n);
/// True when every case of the built-in round-trip self-test holds.
bool CsvCodecSelfTest();

/// A quoted CSV file's bytes as they are (its fields may hold line breaks of any kind); empty when missing.
std::string ReadCsvFile(std::string_view path);
/// Every record (CsvRecord 1 to CsvRecordCount) in one pass.
std::vector<std::string> CsvRecords(std::string_view text);
/// Every field (CsvField 1 to CsvFieldCount, at least one) in one pass.
std::vector<std::string> CsvFields(std::string_view record);

}  // namespace velmaris
