/*
 * Checks how a BMAD tier is chosen and how that tier's template is merged into a prompt. Settings
 * and the preferred provider give a tier number, the number selects a folder under
 * Presets/BMAD/tiers, and the text found there is joined to the prompt. Light templates go after
 * the prompt, Medium and Large ones before it. Without a template file the text passes through
 * unmerged, so the tests assert first and write files afterwards.
 */
#include "definition/prompt_tiers.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

TEST(EffectiveBmadTier, ResolvesAutoFromThePreferredProvidersModel) {
  StageProject project;
  struct TierCase {
    int32_t enabled;
    int32_t configured;
    const char* preferred;
    const char* agnesModel;
    BmadTier tier;
  };
  // Configured 2 to 4 is taken as it stands and enabled 0 overrides it; only 1 is resolved from
  // the provider. An empty key falls back to the AGNES model, so "qwen-72b-instruct" gives Large,
  // while an unknown key gives Medium.
  const TierCase cases[] = {
      {0, 4, "AGNES", "x-70b", kBmadTierOff},
      {1, 3, "AGNES", "x-8b", kBmadTierMedium},
      {1, 2, "KESTRUNE", "", kBmadTierLight},
      {1, 1, "", "qwen-72b-instruct", kBmadTierLarge},
      {1, 1, "agnes", "llama-3-8b", kBmadTierLight},
      {1, 1, "AGNES", "model-17b", kBmadTierLight},
      {1, 1, "AGNES", "coder-14b", kBmadTierMedium},
      {1, 1, "AGNES", "agnes-2.5-flash", kBmadTierMedium},
      {1, 1, "AGNES", "mixture-120B", kBmadTierLarge},
      {1, 1, " codex ", "x-8b", kBmadTierMedium},
      {1, 1, "OPENCODE", "x-8b", kBmadTierMedium},
      {1, 1, "KESTRUNE", "x-8b", kBmadTierLarge},
      {1, 1, "NOSUCH", "x-8b", kBmadTierMedium},
  };
  for (const TierCase& c : cases) {
    CurrentSettings().BmadEnabled = c.enabled;
    CurrentSettings().BmadTier = c.configured;
    CurrentSettings().PreferredProviderKey = c.preferred;
    // Set for each row, yet it counts only when AGNES is used: with the same "x-8b", KESTRUNE
    // still resolves to Large and OPENCODE to Medium.
    Provider(kProviderAgnes).ModelName = c.agnesModel;
    EXPECT_EQ(EffectiveBmadTier(), c.tier) << c.preferred << " " << c.agnesModel;
    EXPECT_EQ(IsBmadEnabled(), c.enabled != 0);
  }
}

TEST(BmadTierCaption, NamesEachTier) {
  EXPECT_EQ(BmadTierCaption(2), "Light (7-9B)");
  EXPECT_EQ(BmadTierCaption(3), "Medium (13-30B)");
  EXPECT_EQ(BmadTierCaption(4), "Large (70B+)");
  // The caption does not resolve the automatic setting 1; it reads like 0.
  EXPECT_EQ(BmadTierCaption(1), "Off");
  EXPECT_EQ(BmadTierCaption(0), "Off");
}

TEST(BmadTemplates, AreReadFromTheTierFolder) {
  StageProject project;
  EXPECT_EQ(BmadTemplatePath(3, "definition"), project.AppRootFolder() + "/Presets/BMAD/tiers/medium/definition.txt");
  EXPECT_EQ(BmadTemplatePath(1, "definition"), "");
  // A missing file reads as empty text, not as an error.
  EXPECT_EQ(ReadBmadTemplate(3, "definition"), "");
  project.WriteAppFile("Presets/BMAD/tiers/medium/definition.txt", "Template text\n");
  // The final line end is dropped, as the merge puts its own blank line between the parts.
  EXPECT_EQ(ReadBmadTemplate(3, "definition"), "Template text");
  EXPECT_EQ(ReadBmadTemplate(4, "definition"), "");
}

TEST(ApplyBmadDefinitionTemplate, MergesByTier) {
  StageProject project;
  project.SetProfile("MinGW32", "MINGW32", "PE32_LINKER");
  const std::string plain = "PROMPT\r\n\r\nRAW";
  EXPECT_EQ(ApplyBmadDefinitionTemplate(2, "PROMPT", "RAW"), plain);
  EXPECT_EQ(ApplyBmadDefinitionTemplate(3, "PROMPT", "RAW"), plain);

  project.WriteAppFile("Presets/BMAD/tiers/light/definition.txt",
                       "For {project_name} in {primary_language} ({template_key}); {raw_description}");
  // The raw text is already in the plain prompt, so Light leaves {raw_description} unfilled.
  EXPECT_EQ(ApplyBmadDefinitionTemplate(2, "PROMPT", "RAW"),
            plain + "\r\n\r\nFor Stage Demo in MinGW32 (PE32_LINKER); {raw_description}");

  project.WriteAppFile("Presets/BMAD/tiers/medium/definition.txt", "Model guidance only.");
  // From Medium up, the description enters only through its placeholder; this template has none,
  // so RAW is absent.
  EXPECT_EQ(ApplyBmadDefinitionTemplate(3, "PROMPT", "RAW"), "Model guidance only.\r\n\r\nPROMPT");
  project.WriteAppFile("Presets/BMAD/tiers/large/definition.txt", "Refine: {raw_description} and {raw_description}");
  EXPECT_EQ(ApplyBmadDefinitionTemplate(4, "PROMPT", "RAW"), "Refine: RAW and RAW\r\n\r\nPROMPT");
}

TEST(ApplyBmadStructureTemplate, PlacesTheApprovedDescription) {
  StageProject project;
  EXPECT_EQ(ApplyBmadStructureTemplate(2, "P", "APPROVED"), "P\r\n\r\nAPPROVED");
  project.WriteAppFile("Presets/BMAD/tiers/large/structure.txt", "{approved_description} / {raw_description}");
  // Only {approved_description} is known at this step; other placeholders stay literal.
  EXPECT_EQ(ApplyBmadStructureTemplate(4, "P", "APPROVED"), "APPROVED / {raw_description}\r\n\r\nP");
}

TEST(ApplyBmadStubTemplate, LightNeedsAPurpose) {
  StageProject project;
  EXPECT_EQ(ApplyBmadStubTemplate(2, "P", "Name", "Purpose", "Iface"), "P");
  project.WriteAppFile("Presets/BMAD/tiers/light/stub.txt", "{stub_name}: {stub_purpose} [{stub_interface}] {template_key}");
  // The template exists by now, so the empty purpose alone keeps it out.
  EXPECT_EQ(ApplyBmadStubTemplate(2, "P", "Name", "", "Iface"), "P");
  EXPECT_EQ(ApplyBmadStubTemplate(2, "P", "Name", "Purpose", "Iface"),
            "P\r\n\r\nName: Purpose [Iface] {template_key}");
  project.WriteAppFile("Presets/BMAD/tiers/medium/stub.txt", "Stub {stub_name} of {project_name}");
  EXPECT_EQ(ApplyBmadStubTemplate(3, "P", "Name", "", "Iface"), "Stub Name of Stage Demo\r\n\r\nP");
}

TEST(ApplyBmadReviewTemplate, OnlyMediumAndLarge) {
  StageProject project;
  project.WriteAppFile("Presets/BMAD/tiers/light/review.txt", "light review");
  project.WriteAppFile("Presets/BMAD/tiers/large/review.txt", "large review {project_name}");
  EXPECT_EQ(ApplyBmadReviewTemplate(2, "P"), "P");
  // Medium has no review file here and does not borrow Large's.
  EXPECT_EQ(ApplyBmadReviewTemplate(3, "P"), "P");
  EXPECT_EQ(ApplyBmadReviewTemplate(4, "P"), "large review {project_name}\r\n\r\nP");
}

}  // namespace
}  // namespace velmaris
