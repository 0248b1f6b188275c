/*
 * Checks how file names map to media types and how files are turned into Base64 text, either in
 * memory or written to another file. HTP_FileToBase64Encode drops a line end at the end of the
 * file and serves as the reference for the two other variants, which must give the same text for a
 * large file. Failures are told apart by the error code and the context in the error record, since
 * the returned text is empty for an empty file too.
 */
#include "http_test_support.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

using FilesTest = HttpTest;

// Line length 0 gives the text without line breaks.
std::string Base64Of(const std::string& bytes) {
  std::string out;
  HTP_Encode_Base64(bytes, 0, out);
  return out;
}

TEST_F(FilesTest, MimeTypes) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The last extension decides, without regard to case or outer blanks: "archive.tar.gz" counts as
  // .gz. The dot in the folder "dir.v2" is not an extension, but the leading dot of ".json" is.
  const Case cases[] = {{"/x/photo.JPEG", "image/jpeg"},       {"archive.tar.gz", "application/gzip"},
                        {"README", "application/octet-stream"}, {"data.xyz", "application/octet-stream"},
                        {"  image.Png  ", "image/png"},          {"/dir.v2/file", "application/octet-stream"},
                        {".json", "application/json"},           {"a.wav", "audio/wav"}};
  for (const Case& c : cases) EXPECT_EQ(HTP_GetMimeType(c.name), c.type) << c.name;
}

TEST_F(FilesTest, FileToBase64EncodeDropsOneTrailingLineEnd) {
  EXPECT_EQ(HTP_FileToBase64Encode(WriteFile("crlf.txt", "ab\r\n")), Base64Of("ab"));
  EXPECT_EQ(HTP_FileToBase64Encode(WriteFile("plain.txt", "abc")), Base64Of("abc"));
  EXPECT_EQ(HTP_FileToBase64Encode(WriteFile("empty.txt", "")), "");
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
}

TEST_F(FilesTest, FileToBase64EncodeReportsFailures) {
  struct Case {
    std::string path;
    int32_t code;
    std::string context;
  };
  const std::string missing = PathOf("missing.bin");
  const std::string no_folder = PathOf("nowhere/missing.bin");
  // A missing file in an existing folder gives 53, a missing folder 76, and a folder in place of a
  // file 75.
  const Case cases[] = {
      {"  ", 87, "File path cannot be empty."},
      {missing, 53, "File not found: " + missing},
      {no_folder, 76, "Path not found for: " + no_folder},
      {folder_.string(), 75, "Path/File access error: " + folder_.string()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTP_FileToBase64Encode(c.path), "");
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
    EXPECT_NE(HTP_GetLastError().find("HTP_FileToBase64Encode (URL: " + c.context.substr(0, 80)), std::string::npos)
        << HTP_GetLastError();
  }
}

TEST_F(FilesTest, TooLargeFileIsRefused) {
  const std::string path = PathOf("large.bin");
  // Growing an empty file sets its size without having to build 50 MB of content.
  std::filesystem::resize_file(WriteFile("large.bin", ""), 50000001);
  EXPECT_EQ(HTP_FileToBase64Encode(path), "");
  EXPECT_EQ(HTP_GetLastErrorCode(), 8);
  EXPECT_NE(HTP_GetLastError().find("File size (50000001 bytes) may be too large."), std::string::npos);
}

TEST_F(FilesTest, BlockwiseEncodingMatchesWholeFile) {
  // 1048576 leaves 1 when divided by 3, so 1 MiB blocks encoded on their own would put padding
  // inside the text. The last byte is 81, not a line end, so the reference drops nothing.
  std::string content(2 * 1048576 + 1, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + 3) % 251);
  const std::string path = WriteFile("big.bin", content);
  const std::string expected = HTP_FileToBase64Encode(path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(HTP_FileToBase64(path), expected);
  const std::string out = WriteFile("out.txt", std::string(5000000, 'o'));  // longer than the result
  ASSERT_TRUE(HTP_FileToBase64File(path, out));
  // The 2097153 bytes encode to 2796204 characters, so leftovers of the 5000000 old ones would
  // show here.
  EXPECT_EQ(ReadFile(out), expected);
}

TEST_F(FilesTest, FileToBase64VariantsReportFailures) {
  EXPECT_EQ(HTP_FileToBase64(""), "");
  EXPECT_EQ(Unstamped(HTP_GetLastError()),
            "HTP_FileToBase64 (URL: File path is empty): Error ( 87): The parameter is incorrect.");
  const std::string missing = PathOf("none");
  EXPECT_EQ(HTP_FileToBase64(missing), "");
  EXPECT_EQ(HTP_GetLastErrorCode(), 53);
  EXPECT_NE(HTP_GetLastError().find("(Type: File Open Error)"), std::string::npos);

  EXPECT_FALSE(HTP_FileToBase64File("", "x"));
  EXPECT_NE(HTP_GetLastError().find("Input file path is empty"), std::string::npos);
  EXPECT_FALSE(HTP_FileToBase64File("x", " "));
  EXPECT_NE(HTP_GetLastError().find("Output file path is empty"), std::string::npos);
  EXPECT_FALSE(HTP_FileToBase64File(missing, PathOf("o")));
  EXPECT_NE(HTP_GetLastError().find("(Type: Input File Open Error)"), std::string::npos);
  EXPECT_FALSE(HTP_FileToBase64File(WriteFile("in", "abc"), PathOf("nowhere/o")));
  EXPECT_EQ(HTP_GetLastErrorCode(), 76);
  EXPECT_NE(HTP_GetLastError().find("(Type: Output File Open Error)"), std::string::npos);
  // An empty input is a success, but the output file is not touched.
  const std::string untouched = WriteFile("keep", "old");
  EXPECT_TRUE(HTP_FileToBase64File(WriteFile("empty", ""), untouched));
  EXPECT_EQ(ReadFile(untouched), "old");
}

}  // namespace
}  // namespace velmaris
