// Structured output: the values of every output line as typed columns, for writers that give a
// spreadsheet, a GIS table or a database cells of the right type instead of delimited text.
//
// The readers write each value as a cell (core/values.h): the structured writers get the very
// texts of the text output, one per column whatever characters a value holds (a delimiter
// inside a network name included), and the numbers those texts state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.h"
#include "core/observations.h"
#include "core/selection.h"
#include "core/values.h"

namespace orvane {

class Product;

// One column of the output: one value of one field (a series gives one column per element).
struct Column {
  std::string title;  // the field's name, as the titles line writes it
  FieldKind kind = FieldKind::kText;
  uint8_t decimals = 0;              // for kDecimal
  uint8_t digits = 0;                // for kInteger: zeros in front up to this many digits
  Padding padding = Padding::kNone;  // what the log format adds to the text's width
  Role role = Role::kNone;           // what the field means, for writers that look for one
  int type = 0;                      // the type's index in the product's table
  int field = 0;                     // the field's index in its type's table
  int element = 0;                   // the element of a series, from 0
  int repeat = 1;                    // the series' length; 1 for a field of one value
  std::string typeName{};  // the type's name ("AP/Sta Data"), which databases qualify names with
  // Where the value stands in the line the reader writes (types in output order, fields in
  // table order): the column order may differ from it when the user ordered the fields.
  int source = 0;
};

// The columns of the lines a run writes with this selection: the selected types in output
// order, the checked fields of each in the selection's field order, a series once per element.
std::vector<Column> OutputColumns(const Product& product, const Selection& selection);

// How many cells each type gives a line with these columns (the index is the type's).
std::array<int, kMaxTypes> CellsPerType(std::span<const Column> columns);

// True when the columns stand in the order the reader writes them (the text output needs no
// reordering).
bool InSourceOrder(std::span<const Column> columns);

struct SinkOptions {
  bool titles = true;      // text and CSV: a titles line; workbook: a titles row
  bool crlf = true;        // text and CSV line ends
  char delimiter = ',';    // text only
  std::string sourceName;  // the log's file name, as the user gave it (databases record it)
  std::string layer;       // the layer or table name for databases; empty: the default
  // Set by the run when a stop is requested; a writer waiting on its target may give up then.
  const std::atomic<bool>* stop = nullptr;
  // Databases: statements run in the run's transaction after the last line, before the commit
  // (a view over the table). The program's own texts, never a user's.
  std::vector<std::string> closingStatements;
  // GIS files: the positions are a floor plan's metres carried as degrees (PlanMetres), written
  // back as metres in the plan's own coordinate system.
  bool planMetres = false;
  // GIS files: no position carries an altitude (an access point's estimate): the layer is 2D
  // rather than one of points whose altitude is unknown.
  bool flat = false;
};

// What a writer of observations (captured frames, access points heard) rather than of lines
// tells the run beside listening: whether its writes went through, and what it wrote.
class ObservationWriter : public Observer {
 public:
  // False once a write failed: the run then ends as failed, with the writer's Error().
  virtual bool Ok() const = 0;
  // How many it wrote, and what one of them is called ("frame"): reported in place of lines.
  virtual int64_t Written() const = 0;
  virtual std::string_view Unit() const = 0;
};

// A writer of one structured output. The run calls Open, then Write for every line, then
// Commit, or Abort on any failure or stop. Until Commit succeeds the target is as it was, and
// after Abort no temporary file of the writer remains.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Prepares the target ("-" is standard output, where the format allows it). Returns false,
  // with Error() set, when it cannot be.
  virtual bool Open(const std::string& target, std::span<const Column> columns,
                    const SinkOptions& options) = 0;
  // One output line: one cell per column, in column order, each with the text the text output
  // writes (padding included) and, for a number, the number.
  virtual bool Write(const Row& row, const Position& where) = 0;
  virtual bool Commit() = 0;
  virtual void Abort() = 0;
  virtual const std::string& Error() const = 0;
  // The files the format writes beside the main one, by extension (see TargetRules): the run
  // checks them against the input as it checks the main file.
  virtual std::span<const std::string_view> Companions() const { return {}; }
  // Lines the format could not hold and left out (a format of points only leaves out the lines
  // written without a position); the run reports them.
  virtual int64_t LinesLeftOut() const { return 0; }
  // The format places each line at its position (a GIS table): a run in which no line had one
  // says so.
  virtual bool WritesPoints() const { return false; }
  // The writer reads the numbers of decimal cells; one that writes texts only says no and is
  // spared them.
  virtual bool WantsNumbers() const { return true; }
  // A database that already holds this log (the same bytes, stored into the same table before):
  // after a successful Open, what to tell the user, else empty. Nothing of the log is stored
  // again; the caller ends the run at once, as complete, and aborts the writer.
  virtual std::string AlreadyStored() const { return {}; }
  // A writer of observations: the run hands it to the record loop as its listener and writes no
  // line to it (Open gets the run's columns all the same, and ignores them).
  virtual ObservationWriter* Observations() { return nullptr; }
  // The text writer: where the fields stand in the reader's order, the run writes the reader's
  // own lines and titles to the target itself, with no row built (the text's fast path), and
  // this writer is not opened. Its Write gives the same lines.
  virtual bool TakesReaderLines() const { return false; }
};

// --- Helpers for the writers. ---

// The value without the padding its log format adds (spaces, and zero bytes, on the padded side
// only); a value of an unpadded field as it is.
std::string_view TrimPadding(std::string_view text, Padding padding);

// The number a value's whole text states, spaces around it aside; false for anything else (an
// empty value, a word).
bool ParseNumber(std::string_view text, double& value);

// Appends the value as UTF-8: text that is valid UTF-8 as it is, otherwise each byte as the
// Windows-1252 character it stands for. Every character is kept, control characters included:
// what a target cannot hold, its writer escapes.
void AppendUtf8(std::string& out, std::string_view bytes);

// Unique column names. A title that occurs once keeps its text; one that occurs n times is
// numbered name_1 ... name_n in column order. With `identifiers`, every character but ASCII
// letters, digits and '_' becomes '_' and a leading digit gets a '_' before it. Names are cut
// to `maxLength` bytes (0: no limit) before numbering leaves room for the suffix, and compared
// without regard to case, as databases and GIS tables compare them.
std::vector<std::string> UniqueColumnNames(std::span<const Column> columns, size_t maxLength,
                                           bool identifiers);

}  // namespace orvane

namespace orvane {

// The text output's writer: the delimited lines and titles of the text format, in column order.
// With the reader's order it writes exactly what the run writes itself (TakesReaderLines).
std::unique_ptr<RowSink> MakeTextSink();

}  // namespace orvane
