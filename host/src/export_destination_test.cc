// The --serve save "dialog" and the app's export destination without a front.
#include "korvalen/host/export_destination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvalen::host {
namespace {

class DownloadFolderDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The process id keeps test processes that run side by side out of each other's folder.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("korvalen-downloads-" + std::to_string(::getpid()));
};

// Each case pairs the files already present with the path that must be chosen: with the plain name
// and "(2)" both taken, the answer is "(3)".
TEST_F(DownloadFolderDialogTest, NeverOverwritesAFileOfTheSameName) {
  const std::string kName = "korvalen-export-2026-12-16.zip";
  const struct {
    std::vector<std::string> existing;
    std::string chosen;
  } kCases[] = {
      {{}, kName},
      {{kName}, "korvalen-export-2026-12-16 (2).zip"},
      {{kName, "korvalen-export-2026-12-16 (2).zip"}, "korvalen-export-2026-12-16 (3).zip"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chosen);
    // Files of the previous case would otherwise count as taken names here.
    std::filesystem::remove_all(dir_);
    // The folder is made when it is missing.
    DownloadFolderDialog dialog(dir_ / "Downloads");
    // The folder is created only together with an earlier file, so the first case leaves it to
    // AskSavePath.
    for (const auto& name : c.existing) {
      std::filesystem::create_directories(dir_ / "Downloads");
      std::ofstream(dir_ / "Downloads" / name) << "earlier";
    }
    EXPECT_EQ(dialog.AskSavePath(kName), (dir_ / "Downloads" / c.chosen).string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Downloads"));
  }
}

TEST(AppExportDestinationTest, WithoutAFrontNothingIsAskedOrWritten) {
  class Unpulled : public data_export::ArchiveStream {
   public:
    // Being pulled fails the test, which proves that Deliver gives up before it touches the
    // stream.
    Result<std::string_view> Next() override {
      ADD_FAILURE() << "pulled";
      // ADD_FAILURE does not leave the function, so a value is still needed.
      return std::string_view();
    }
  } stream;
  AppExportDestination destination;
  const Result<bool> delivered = destination.Deliver(stream, model::Instant());
  ASSERT_FALSE(delivered.ok());
  EXPECT_EQ(delivered.status().code(), "UNAVAILABLE");
}

}  // namespace
}  // namespace korvalen::host
