#include "carve_output.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "csv_writer.h"
#include "utc_time.h"

namespace imarchive {
namespace {

constexpr double kConfidenceSteps = 100;  // two decimals
constexpr std::string_view kGiven = "given";
constexpr std::string_view kRecovered = "recovered";

double Rounded(double confidence) {
  return std::round(confidence * kConfidenceSteps) / kConfidenceSteps;
}

std::string IdSource(const CarvedRow& row) {
  return std::string(row.userIdGiven ? kGiven : kRecovered);
}

}  // namespace

void WriteCarveHeader(std::ostream& out, CarveFormat format) {
  if (format != CarveFormat::Csv) return;
  WriteCsvRow(out, {"image", "offset", "run", "datetime", "timestamp_desc", "direction", "sender",
                    "message", "user_id", "user_id_source", "confidence", "anomaly"});
}

void WriteCarvedRow(std::ostream& out, CarveFormat format, const CarvedRow& row) {
  if (format == CarveFormat::Csv) {
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", Rounded(row.confidence));
    WriteCsvRow(out, {row.image, std::to_string(row.offset), std::to_string(row.run),
                      IsoUtcTime(row.time), row.timestampDesc, row.direction, row.sender,
                      row.message, row.userId, IdSource(row), confidence, row.anomaly});
    return;
  }
  const nlohmann::ordered_json line{{"image", row.image},
                                    {"offset", row.offset},
                                    {"run", row.run},
                                    {"datetime", IsoUtcTime(row.time)},
                                    {"timestamp_desc", row.timestampDesc},
                                    {"direction", row.direction},
                                    {"sender", row.sender},
                                    {"message", row.message},
                                    {"user_id", row.userId},
                                    {"user_id_source", IdSource(row)},
                                    {"confidence", Rounded(row.confidence)},
                                    {"anomaly", row.anomaly}};
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace imarchive
