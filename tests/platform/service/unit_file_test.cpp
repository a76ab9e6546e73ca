/*
 * Checks the text side of unit files: escaping words for ExecStart, accepting or refusing unit
 * names, and rendering a whole definition. Expected units are spelled out in full, so any change
 * in line order or spacing fails a test.
 */
#include "platform/service/unit_file.h"

#include <gtest/gtest.h>

namespace platform::service {
namespace {

TEST(ServiceUnitFile, ExecWordsReadBackUnchanged) {
  struct Case {
    std::string word, written;
  };
  // Percent and dollar signs are doubled because systemd expands both, while quotes go only around
  // words that need them. "50% of ${x} y" needs both rules. An empty word must be quoted or it
  // would vanish, and a bare ";" would separate two commands.
  const Case cases[] = {
      {"run-service-internal", "run-service-internal"},
      {"--config=/etc/orvex/app.yaml", "--config=/etc/orvex/app.yaml"},
      {"--config=/srv/my app/a.yaml", R"("--config=/srv/my app/a.yaml")"},
      {"it's", R"("it's")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\cfg)", R"("C:\\cfg")"},
      {"100%", "100%%"},
      {"$HOME", "$$HOME"},
      {"50% of ${x} y", R"("50%% of $${x} y")"},
      {"", R"("")"},
      {";", R"(";")"},
      {"a\nb\tc\x01", R"("a\nb\tc\x01")"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeExecWord(c.word), c.written) << c.word;
  // In the program path the dollar sign stays single, but the percent sign is still doubled.
  EXPECT_EQ(EscapeExecWord("/opt/$app/100%/bin", /*program=*/true), "/opt/$app/100%%/bin");
}

TEST(ServiceUnitFile, UnitNamesAreCheckedBeforeTheyBecomePaths) {
  for (const char* good : {"OrvexRESTServer", "orvex-rest_server.v2", "getty@tty1", "network-online.target"}) {
    EXPECT_FALSE(ValidateUnitName(good)) << good;
  }
  // ValidateUnitName returns an error, so true means refused. Slashes, blanks, line breaks, a
  // leading dot and the empty name are among the refused cases.
  for (const char* bad : {"", "../etc/passwd", "a/b", "two words", ".hidden", "line\nbreak", "semi;colon"}) {
    EXPECT_TRUE(ValidateUnitName(bad)) << bad;
  }
}

TEST(ServiceUnitFile, RendersEverySectionFromTheDefinition) {
  Definition def;
  def.name = "demo";
  def.displayName = "Demo 100% Server";
  def.description = "Serves demos.\nSecond line.";
  def.arguments = {"serve", "--name=a b"};
  def.keepAlive = true;
  def.reloadsOnHangup = true;
  def.dependencies = {"network-online.target", "nss-lookup.target", "mariadb.service"};
  // The newline in the description becomes a space; otherwise "Second line." would fall outside
  // the comment and be read as unit content.
  EXPECT_EQ(RenderUnit(def, "/usr/bin/demo"),
            "# Serves demos. Second line.\n"
            "[Unit]\n"
            "Description=Demo 100%% Server\n"
            "After=network-online.target nss-lookup.target mariadb.service\n"
            "Wants=network-online.target mariadb.service\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=/usr/bin/demo serve \"--name=a b\"\n"
            "ExecReload=/bin/kill -HUP $MAINPID\n"
            "Restart=always\n"
            "RestartSec=5\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");

  // With only a name set, the comment line, After and Wants are left out, and the name serves as
  // the description.
  Definition bare;
  bare.name = "bare";
  EXPECT_EQ(RenderUnit(bare, "/opt/my tools/bare"),
            "[Unit]\n"
            "Description=bare\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"/opt/my tools/bare\"\n"
            "Restart=no\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

}  // namespace
}  // namespace platform::service
