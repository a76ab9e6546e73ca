/*
 * Builds error chains out of shared immutable nodes and searches them by node address, so two
 * errors with equal text remain different errors.
 */
#include "platform/base/error.h"

namespace platform {

Error Error::New(std::string text) {
  return Error(std::make_shared<const Node>(std::move(text), Error()));
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text;
  text.reserve(prefix.size() + cause.Text().size());
  text.append(prefix).append(cause.Text());
  return Error(std::make_shared<const Node>(std::move(text), cause));
}

const std::string& Error::Text() const noexcept {
  static const std::string empty;
  return node_ ? node_->text() : empty;
}

bool Error::Is(const Error& target) const noexcept {
  // The success value matches only itself, not the empty end of a chain.
  if (!target.node_) return !node_;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause().node_.get()) {
    if (n == target.node_.get()) return true;
  }
  return false;
}

}  // namespace platform
