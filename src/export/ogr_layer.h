// What the GIS file writer and the database writer share: one point feature per output line,
// placed at the latest GPS fix when the line was written, with the line's values as typed
// attributes of a GDAL/OGR layer. Each writer opens its own dataset and layer, and closes or
// commits it its own way; the columns, the cells and the features are made here.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rows.h"
#include "export/formats.h"

namespace orvane::ogr {

// A GDAL configuration option for this thread only, while the object lives.
class ThreadOption {
 public:
  ThreadOption(const char* key, const char* value);
  ~ThreadOption();
  ThreadOption(const ThreadOption&) = delete;
  ThreadOption& operator=(const ThreadOption&) = delete;

 private:
  const char* key_;
  bool had_ = false;
  std::string old_;
};

// The driver's own option for this thread (GeoPackage's change time), for the length of a call
// into GDAL that writes.
class DriverOption {
 public:
  explicit DriverOption(const GdalDriver& driver) {
    if (driver.threadOption.key)
      option_.emplace(driver.threadOption.key, driver.threadOption.value);
  }

 private:
  std::optional<ThreadOption> option_;
};

// Stands for a leading space in what GDAL's KML writer gets, which would drop the space itself:
// U+FDD0, a noncharacter, which is there for a program's internal use. A value's own U+FDD0 is
// escaped, so every one in the file is a space.
inline constexpr std::string_view kSpaceMark = "\xEF\xB7\x90";

// The UTF-8 text as the target can hold it (see Characters in formats.h).
void AppendForTarget(std::string& out, std::string_view text, Characters characters);
void RegisterDrivers();
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
std::string Lower(std::string text);
// The value without the spaces a number may be aligned with.
std::string_view TrimSpaces(std::string_view text);
// The options as GDAL takes them (to free with CSLDestroy).
char** OptionList(std::span<const GdalOption> options);
// GDAL's last message without the line ends it closes with.
std::string LastGdalMessage();
// A message of several lines (libpq's) as one.
std::string OneLine(std::string_view text);

// One layer of point features, a line each: its columns, its cells and its features.
class LayerSink : public RowSink {
 public:
  explicit LayerSink(const OutputFormatInfo& info) : info_(info), driver_(info.gdal) {}

  const std::string& Error() const override { return error_; }
  bool WritesPoints() const override { return true; }
  int64_t LinesLeftOut() const override { return leftOut_; }

 protected:
  // What a column takes, read from the column itself: an existing table's column keeps its
  // type, and a value it cannot hold as it is fails the run rather than being changed.
  struct Cell {
    enum class Kind : uint8_t { kInteger, kReal, kText } kind = Kind::kText;
    int64_t min = 0, max = 0;  // kInteger
    int width = 0;             // kReal: numeric(width, precision); kText: characters; 0: any
    int precision = 0;         // kReal
    bool float32 = false;      // kReal
    // A number column the driver holds as text (numbersAsText): the number goes in as the text
    // the driver would make of it.
    bool asText = false;
    std::string name;  // the column's name and type, for messages
    std::string type;
  };

  // The state of a run, cleared at its start.
  void StartRun(std::span<const Column> columns, const SinkOptions& options);
  // The reason GDAL or the system gave for the last failure, for a message; empty: none.
  virtual std::string Reason() const = 0;
  // Makes the first feature, which makes the table (see Write).
  virtual OGRErr CreateFirstFeature() { return layer_->CreateFeature(feature_); }
  // An existing column of ours that a log's field of a wider kind meets may be widened.
  virtual bool FitColumn(int, OGRFieldType) { return true; }

  // The layer, with the row's layer options.
  bool CreateLayer(const char* name);
  // The layer's columns: the first `own` of `all` are the writer's own (their fields in
  // `ownFields`, set apart from the values), then one per value column, named `names`.
  bool AddFields(std::span<const Column> all, size_t own, std::span<const std::string> names,
                 bool appending, std::vector<int>& ownFields);
  int AddField(const std::string& name, OGRFieldType type, int width, int precision,
               bool appending);
  // What the column takes: its field's type, or `declared` for a number column the driver holds
  // as text.
  bool DescribeCell(int index, Cell& cell, std::optional<OGRFieldType> declared = {});
  bool Misfit(size_t column, std::string_view value);
  // Puts a value into the feature's field of that column, as the column's type holds it: the
  // number the reader gave, or the text; false (with the reason) when it does not fit.
  bool SetValue(size_t column, std::string_view text, const orvane::Cell& given);
  // A number into a field the driver holds as text (Cell::asText).
  void SetNumberText(int field, int64_t number);
  void SetNumberText(int field, double number);
  // The line's values and its number into the feature.
  bool PutValues(const Row& row);
  // The feature with the fix's point, or the line left out (counted) where the format keeps
  // points only.
  bool PutFeature(const Position& where);
  // Starts a transaction; on failure the output is abandoned.
  bool BeginTransaction();
  bool CloseDataset();
  bool Fail(const std::string& what, bool withGdalReason = true);
  bool FailRow(const std::string& what, bool withGdalReason = true);

  const OutputFormatInfo& info_;
  const GdalDriver& driver_;
  std::string error_;
  GDALDataset* dataset_ = nullptr;
  OGRLayer* layer_ = nullptr;
  OGRFeature* feature_ = nullptr;
  std::unique_ptr<OGRPoint> point_;
  OGRSpatialReference srs_;
  bool planMetres_ = false;  // positions are a floor plan's metres carried as degrees
  bool flat_ = false;        // no position has an altitude: a 2D layer
  bool inTransaction_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  std::vector<int> fields_;
  std::vector<Cell> cells_;
  int lineField_ = -1;
  int64_t lines_ = 0;
  int64_t leftOut_ = 0;
  int64_t points_ = 0;  // features written with a point
  bool marks_ = false;  // a KML value held a carriage return or began with a space
  // Set by the writer before AddFields: number columns go to the driver as text (see
  // GdalDriver::numbersAsText), and their names and declared types are listed here.
  bool numbersAsText_ = false;
  std::vector<std::pair<std::string, OGRFieldType>> numbersAsTextFields_;
  std::vector<Padding> padding_;  // per value column
  std::string text_;
  std::string escaped_;
};

}  // namespace orvane::ogr
