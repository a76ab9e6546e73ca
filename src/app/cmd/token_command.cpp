/*
 * Issues a token and prints it to standard output rather than through the logger, which keeps the
 * secret out of the log.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/auth/token_issue.h"
#include "app/cmd/commands.h"

namespace app::cmd {

void tokenCreateCommand(CommandState& state, const std::string& name, const std::string& role,
                        const std::vector<std::string>& tenants) {
  auto issued = auth::IssueToken(name, role, tenants);
  if (!issued) {
    state.logger.Fatal().Err(issued.error()).Msg("Failed to create API token");
    return;
  }
  // The token stands alone on the first line, so a script can take just that line. The
  // explanations start with #, which lets them be pasted into YAML together with the entry.
  std::cout << issued->token << "\n"
            << "# The line above is the API token \"" << issued->entry.Name
            << "\": it is shown only now and stored nowhere.\n"
            << "# Clients send it as \"Authorization: Bearer <token>\". Add this entry to\n"
            << "# server.api.auth.tokens in the configuration, or to the \"tokens\" list of the file\n"
            << "# named by server.api.auth.tokens_file:\n"
            << auth::EntryYAML(issued->entry) << std::flush;
}

}  // namespace app::cmd
