/*
 * Builds the top and bottom of a command's help: the long description if one was set, otherwise
 * the short one, and the root's flags for the commands below it.
 */
#include "app/cmd/help_formatter.h"

namespace app::cmd {

std::string helpFormatter::make_description(const CLI::App* app) const {
  auto it = long_.find(app);
  const std::string& text = it != long_.end() ? it->second : app->get_description();
  return text.empty() ? std::string() : text + "\n\n";
}

std::string helpFormatter::make_footer(const CLI::App* app) const {
  std::string out;
  if (const CLI::App* parent = app->get_parent()) {
    // Climbs to the top, so that "service install" lists the root's flags and not those of
    // "service".
    const CLI::App* root = parent;
    while (root->get_parent() != nullptr) root = root->get_parent();
    std::vector<const CLI::Option*> inherited =
        root->get_options([root](const CLI::Option* opt) { return opt != root->get_help_ptr(); });
    if (!inherited.empty()) {
      out = make_group("Global Flags", false, inherited);
      out.erase(0, out.find_first_not_of('\n'));  // the help already ends with a blank line
      out += '\n';
    }
  }
  return out + CLI::Formatter::make_footer(app);
}

}  // namespace app::cmd
