#include "server/data_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/context.h"
#include "protocol/dispatcher.h"
#include "protocol/typed_error.h"
#include "server/body_parser_options.h"
#include "server/terminal_request.h"

namespace server {

namespace {

// The records of one kind in one upload, and the Config field of the handler they go to.
template <class Record, class Handler>
struct Group {
  using RecordType = Record;
  model::DataType type;
  std::shared_ptr<Handler> Config::*handler;
  std::vector<Record> records;
  bool seen = false;          // some item of this kind was read in the current batch
  bool noHandlerLogged = false;  // "No handler configured" is written once per upload
};

// In the order the kinds are handed over.
auto makeGroups() {
  namespace dt = model::datatype;
  return std::make_tuple(
      Group<model::AttendanceRecord, AttendanceHandler>{dt::kAttLog, &Config::AttendanceHandler, {}},
      Group<model::OperationLog, OperationHandler>{dt::kOpLog, &Config::OperationHandler, {}},
      Group<model::User, UserHandler>{dt::kUserInfo, &Config::UserHandler, {}},
      Group<model::Fingerprint, FingerprintHandler>{dt::kFingerTmp, &Config::FingerprintHandler, {}},
      Group<model::Face, FaceHandler>{dt::kFace, &Config::FaceHandler, {}},
      Group<model::UserPhoto, PhotoHandler>{dt::kUserPic, &Config::PhotoHandler, {}},
      Group<model::AttendancePhoto, AttendancePhotoHandler>{dt::kAttPhoto, &Config::AttendancePhotoHandler, {}},
      Group<model::BioData, BioDataHandler>{dt::kBioData, &Config::BioDataHandler, {}},
      Group<model::BioPhoto, BioPhotoHandler>{dt::kBioPhoto, &Config::BioPhotoHandler, {}},
      Group<model::ErrorLog, ErrorLogHandler>{dt::kErrorLog, &Config::ErrorLogHandler, {}},
      Group<model::IDCard, IDCardHandler>{dt::kIDCard, &Config::IDCardHandler, {}});
}
using Groups = decltype(makeGroups());

// Takes the item into group when it is of the group's kind; values of another record
// type are left out. The item is not used afterwards, so its record is moved.
template <class G>
bool collect(G& group, model::ParsedItem& item) {
  if (item.DataType != group.type) return false;
  group.seen = true;
  using Record = typename G::RecordType;
  if (auto* p = std::get_if<std::shared_ptr<Record>>(&item.Data); p != nullptr && *p) {
    group.records.push_back(std::move(**p));
  }
  return true;
}

// Hands one group to its handler; the wrapped error when the handler failed.
template <class G>
platform::Error dispatch(const Config& cfg, G& group, const platform::Context& ctx, const std::string& serial) {
  if (!group.seen) return {};
  const auto& handler = cfg.*(group.handler);
  if (!handler) {
    if (!group.noHandlerLogged) cfg.Logger.Debug().Str("dataType", group.type).Msg("No handler configured");
    group.noHandlerLogged = true;
    return {};
  }
  if (group.records.empty()) return {};
  if constexpr (std::is_same_v<typename G::RecordType, model::ErrorLog>) {
    const platform::Time now = platform::Time::Now();
    for (model::ErrorLog& e : group.records) {
      if (e.Timestamp.IsZero()) e.Timestamp = now;
    }
  }
  if (platform::Error cause = handler->Handle(ctx, serial, group.records)) {
    platform::Error err = platform::Errorf("{} handler failed: {}", group.type, cause);
    protocol::LogError(cfg.Logger, err, fmt::format("{} handler processing error", group.type));
    return err;
  }
  return {};
}

}  // namespace

void handleDataUpload(const Config& cfg, platform::http::Request& req, platform::http::Response& res,
                      const std::string& serial) {
  // No table name or stamp holds a secret pair; one that seems to is carried masked, as
  // it is logged, so that nothing reading the context logs the secret.
  const std::string table = loggedQueryValue(req, "table");
  const std::string stamp = loggedQueryValue(req, "Stamp");

  platform::Context ctx = model::SetContextWithTable(req.ctx, table);
  if (!stamp.empty()) ctx = model::SetContextWithStamp(ctx, stamp);

  cfg.Logger.Debug()
      .Str("serial", serial)
      .Str("table", table)
      .Str("stamp_provided", stamp)
      .Int("bodySize", req.body.size())
      .Msg("Received data upload");
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.Str("serial", serial).Str("table", table).Str("body", redactBody(req.body)).Msg("Data upload body content");
  }

  // The body is parsed and handed over in batches, so the records held at once stay
  // bounded; a body of up to kBodyBatchItems lines is one batch, handed over whole.
  Groups groups = makeGroups();
  std::vector<model::DataType> otherKinds;  // kinds read that no handler takes, first-seen order
  int64_t successful = 0;
  int64_t errors = 0;
  platform::Error handlerErr;
  const platform::Error parseErr = protocol::ParsePayloadInBatches(
      req.body, BodyParserOptions(cfg.Logger), kBodyBatchItems, [&](protocol::PayloadBatch& batch) {
        errors += static_cast<int64_t>(batch.errorLines);
        for (model::ParsedItem& item : batch.items) {
          if (!item.HasData()) continue;
          ++successful;
          const bool grouped = std::apply([&item](auto&... g) { return (collect(g, item) || ...); }, groups);
          if (!grouped && std::find(otherKinds.begin(), otherKinds.end(), item.DataType) == otherKinds.end()) {
            otherKinds.push_back(item.DataType);
          }
        }
        batch.items.clear();
        if (batch.last) {
          cfg.Logger.Debug()
              .Str("serial", serial)
              .Str("table", table)
              .Int("successful_items", successful)
              .Int("error_items", errors)
              .Msg("Parsed data upload payload");
        }
        // One kind after another, stopping at the first handler that fails.
        std::apply([&](auto&... g) { (void)((handlerErr = dispatch(cfg, g, ctx, serial)) || ...); }, groups);
        std::apply([](auto&... g) { ((g.records.clear(), g.seen = false), ...); }, groups);
        return !handlerErr;
      });
  if (!handlerErr) {
    for (model::DataType kind : otherKinds) {
      cfg.Logger.Warn().Str("dataType", kind).Msg("No handler logic implemented for received data type in switch");
    }
  }

  if (handlerErr) {
    platform::http::WriteError(res, 500, handlerErr.Text());
  } else if (parseErr) {
    platform::http::WriteError(res, 400, parseErr.Text());
  } else {
    textReply(res, fmt::format("OK: {}", successful));
  }
}

}  // namespace server
