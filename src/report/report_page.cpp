/*
 * Turns a filled ReportContent into one HTML page, kept in a single string. ComposeHtml makes a
 * Page, sums the logs into a Totals, and calls one function per section in the order of kSections
 * and kIds; each appends its heading, paragraphs, tables and pictures to the Page, whose buffer is
 * moved out at the end. Page takes nearly all its text as ready HTML, so the section functions
 * escape names and messages before they hand them over. The same content serves two outputs:
 * PictureUse decides whether pictures are embedded in the page or only referred to by name, and
 * how page breaks are asked for.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "core/convert.h"
#include "report/html.h"
#include "survey/ap_rows.h"

namespace orvane::report {

namespace {

using survey::AccessPoint;

// "1 log", "12,345 sightings": a count for people to read, its thousands grouped.
std::string Many(int64_t n, std::string_view one, std::string_view many = {}) {
  // Zero takes the plural, so Many(0, "gap") gives "0 gaps". A word whose plural is not made with
  // an "s" needs the third argument, as "fix" and "fixes" do in Quality.
  return Grouped(n) + " " +
         (n == 1 ? std::string(one) : many.empty() ? std::string(one) + "s" : std::string(many));
}

// The value is rounded to the given decimals: Number(12.6, 0) gives "13". A text longer than the
// buffer would be cut short, not written past its end.
std::string Number(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// %g drops trailing zeros and keeps six significant digits, so 2.5 gives "2.5 m" and 10 gives "10
// m", while a million or more turns to exponent form.
std::string Metres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%g m", m);
  return text;
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes before each item. The test for the first item comes before the test for the
  // last, so a list of one gets no "and"; an empty list gives an empty string. Items are joined as
  // they are, so they must already be HTML where the result goes into the page.
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// An access point as the page names it: its network (or "hidden") and its address.
std::string ApName(const AccessPoint& ap) {
  // The result is HTML with the name already escaped, so it must not be escaped again. An access
  // point with several names is shown by its first.
  return Escaped(ap.names.empty() ? "(hidden network)" : ap.names.front()) + " <code>" +
         ap.bssid.Text() + "</code>";
}

// An append-only buffer with the few HTML shapes the sections need. Only a picture's alternative
// text is escaped here; titles, paragraphs and cells go in as given. Nothing checks nesting: a
// table needs TableStart, then its rows, then TableEnd.
class Page {
 public:
  explicit Page(PictureUse use) : use_(use) {}
  void Raw(std::string_view text) { out_.append(text); }
  void Heading(const char* title, const char* id) {
    // The PDF's writer takes a page break from the element's own style only.
    out_ += "<h2 id=\"";
    out_ += id;
    out_ += '"';
    // The first heading gets no break, so the summary stays on the page that carries the report's
    // title. With embedded pictures no style is written here, and the breaks come from the print
    // rules in kStyle.
    if (use_ == PictureUse::kNamed && first_ == false)
      out_ += " style=\"page-break-before: always\"";
    first_ = false;
    out_ += '>';
    out_ += title;
    out_ += "</h2>\n";
  }
  void Paragraph(const std::string& html) { out_ += "<p>" + html + "</p>\n"; }
  // Embedded pictures carry their PNG bytes in the page as base64, so the page stands alone.
  // Otherwise only the name is written, and whoever renders the page must supply the picture under
  // exactly that name.
  void Picture(const QByteArray& png, const std::string& name, int width, int height,
               const std::string& alt) {
    out_ += "<p class=\"picture\"><img alt=\"" + Escaped(alt) + "\" ";
    if (use_ == PictureUse::kInline) {
      out_ += "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
              "\" src=\"data:image/png;base64," + png.toBase64().toStdString() + "\">";
    } else {
      // The page's width at the PDF's resolution.
      constexpr int kPageWidth = 640;
      // Wide pictures shrink to the page and keep their proportions, narrow ones are not enlarged:
      // 1280 x 960 becomes 640 wide and 960 * 640 / 1280 = 480 high. The max below keeps a width
      // of 0 from dividing by zero.
      const int shown = std::min(width, kPageWidth);
      out_ += "width=\"" + std::to_string(shown) + "\" height=\"" +
              std::to_string(height * shown / std::max(width, 1)) + "\" src=\"" + name + "\">";
    }
    out_ += "</p>\n";
  }
  void TableStart(const std::vector<std::string>& heads) {
    out_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>";
    for (const std::string& h : heads) out_ += "<th>" + h + "</th>";
    out_ += "</tr></thead><tbody>\n";
  }
  void Row(const std::vector<std::string>& cells) {
    out_ += "<tr>";
    for (const std::string& c : cells) out_ += "<td>" + c + "</td>";
    out_ += "</tr>\n";
  }
  void TableEnd() { out_ += "</tbody></table>\n"; }
  // Moves the text out, so this must be the last call on the page.
  std::string Take() { return std::move(out_); }

 private:
  PictureUse use_;
  std::string out_;
  bool first_ = true;
};

// The print rules start each section on a new page, keep tables and pictures whole where they fit,
// and repeat a table's head on every page it runs over. The colour adjustment asks browsers to
// print background colours, which they often leave out.
constexpr const char* kStyle = R"(body { font-family: "DejaVu Sans", sans-serif; font-size: 10pt;
  color: #111; background: #fff; margin: 2em; max-width: 64em; }
h1 { font-size: 18pt; } h2 { font-size: 14pt; border-bottom: 1px solid #888; margin-top: 2em; }
h3 { font-size: 11pt; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #999; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #e8e8e8; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 9pt; }
img { max-width: 100%; height: auto; }
.empty { color: #555; font-style: italic; }
@media print {
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  body { margin: 0; max-width: none; }
  h2 { break-before: page; page-break-before: always; }
  table, img { break-inside: avoid; page-break-inside: avoid; }
  thead { display: table-header-group; }
}
)";

// The headings' anchors, parallel to kSections: each section function takes its title and its id
// at the same index, so a section added or moved must change both lists alike.
const char* const kIds[] = {"summary",  "maps",         "inventory", "channels",
                            "findings", "data-quality", "provenance"};

// The text is put in as HTML, so callers escape any message or name they build it from.
std::string Empty(const std::string& text) {
  return "<span class=\"empty\">" + text + "</span>";
}

// The positioned logs' share of time, over all of them.
struct Totals {
  int64_t seconds = 0, placed = 0, fixes = 0, sightings = 0, gaps = 0, unconverted = 0;
  double metres = 0;
  // These point into the content's logFacts, so the content must outlive the totals and its logs
  // must not be added to or reordered meanwhile. Both stay null when no log has a valid time.
  const survey::Stamp* first = nullptr;
  const survey::Stamp* last = nullptr;
};

Totals TotalsOf(const ReportContent& c) {
  Totals t;
  for (const LogFacts& f : c.logFacts) {
    t.seconds += f.seconds;
    t.placed += f.placedSeconds;
    t.fixes += f.fixes;
    t.sightings += f.sightings;
    t.gaps += f.gaps;
    t.metres += f.metres;
    // Held at zero for each log before adding, so a log whose converted count exceeds its total
    // cannot hide bytes left over in another: 100 of 120 and 50 of 40 give 20 + 0, not 10.
    t.unconverted += std::max<int64_t>(0, f.total - f.done);
    // The logs may come in any order: the earliest start and the latest end are found by comparing
    // keys, and a stamp without a valid time takes no part.
    if (f.first.time.Valid() && (!t.first || f.first.Key() < t.first->Key())) t.first = &f.first;
    if (f.last.time.Valid() && (!t.last || f.last.Key() > t.last->Key())) t.last = &f.last;
  }
  return t;
}

// Such access points stay in the content and in the inventory's table, but are left out of the
// summary's counts, the channel counts and the findings about open networks and overlapping
// channels.
bool Gone(const AccessPoint& ap) {
  return ap.change == "gone";
}

void Summary(Page& page, const ReportContent& c, const Totals& t) {
  page.Heading(kSections[0], kIds[0]);
  page.Raw("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tbody>\n");
  auto line = [&](const char* what, const std::string& html) {
    page.Raw(std::string("<tr><th>") + what + "</th><td>" + html + "</td></tr>\n");
  };
  std::string site;
  // A plan can be named without giving the positions. Then the text names the plan and goes on
  // with the GPS sites after a semicolon; with positions in plan metres the GPS sites are not
  // mentioned.
  if (!c.plan.empty())
    site = "Floor plan " + Escaped(c.plan) +
           (c.planMetres ? ", positions from the marker presses of " + Escaped(c.markers) : "");
  else if (c.planMetres)
    site = "A floor plan's metres, positions from the marker presses of " + Escaped(c.markers);
  if (!c.planMetres) {
    if (!site.empty()) site += "; ";
    if (c.sites.empty())
      site += "No GPS fix and no marker position: the logs place nothing.";
    else if (c.sites.size() == 1)
      site += "One site, from " + Degrees(c.sites[0].latitude, c.sites[0].longitude);
    else
      site += std::to_string(c.sites.size()) + " sites more than " +
              Number(survey::kSiteMetres / 1000, 0) +
              " km apart (the maps show the one heard at the most places)";
  }
  line("Site", site);
  std::string dates = Empty("The logs hold no date.");
  if (t.first && t.last)
    dates = survey::FormatTime(t.first->time) + " to " + survey::FormatTime(t.last->time) +
            (t.first->time.source == ObservedTime::Source::kGps ? " (UTC, from the GPS)"
                                                                : " (the receiver's clock)");
  line("Dates", dates);
  line("Walk", t.seconds > 0 || t.metres > 0
                   ? Duration(t.seconds) + ", " + Distance(t.metres) + " walked with a position"
                   : Empty("No time and no distance: the logs hold no times or positions."));
  int64_t bytes = 0;
  // Counted from the files by role, because the list also feeds the provenance table and may hold
  // files that are not logs.
  size_t logs = 0;
  for (const FileFacts& f : c.files)
    if (f.role == "log") {
      bytes += f.size;
      ++logs;
    }
  line("Logs", Many(static_cast<int64_t>(logs), "log") + ", " + Bytes(bytes) + ", " +
                   Many(t.sightings, "sighting"));
  // A set, so a name shared by many access points is one network, while an access point with two
  // names adds both: one named "a", one "a" and "b" and one without a name give 2 networks and 1
  // hidden access point.
  std::set<std::string> networks;
  int64_t aps = 0, hidden = 0, placed = 0;
  for (const AccessPoint& ap : c.aps) {
    if (Gone(ap)) continue;
    ++aps;
    if (ap.names.empty()) ++hidden;
    if (ap.estimated) ++placed;
    networks.insert(ap.names.begin(), ap.names.end());
  }
  line("Access points",
       aps == 0 ? Empty("The logs heard no access point.")
                : Many(aps, "access point") + ", " + Grouped(placed) + " of them placed");
  line("Networks", aps == 0
                       ? Empty("None.")
                       : Many(static_cast<int64_t>(networks.size()), "network") + " by name, " +
                             Grouped(hidden) + (hidden == 1 ? " access point" : " access points") +
                             " of a hidden network");
  std::string bands;
  std::string band;
  // A new group starts when the band differs from the previous entry's, so the channels must come
  // grouped by band, as ChannelCounts returns them. Three access points on channel 1, two on 6 and
  // one on 36 read "2.4 GHz: channel 1 (3), 6 (2); 5 GHz: channel 36 (1)".
  for (const ChannelCount& ch : c.channels) {
    if (ch.band != band) {
      bands += std::string(bands.empty() ? "" : "; ") + ch.band + ": channel" + " ";
      band = ch.band;
    } else {
      bands += ", ";
    }
    bands += std::to_string(ch.channel) + " (" + std::to_string(ch.accessPoints) + ")";
  }
  line("Bands and channels", bands.empty()
                                 ? Empty("No record gives a channel.")
                                 : bands + " (access points by their most heard channel)");
  std::string required = "None given.";
  // Three cases: none given, given but not judged, for which the problem is shown in place of
  // shares, and judged, with a line for each requirement and one for all of them where that share
  // is known.
  if (c.requirementsGiven && !c.requirementsProblem.empty()) {
    required = Empty("Not judged: " + Escaped(c.requirementsProblem) + ".");
  } else if (c.requirementsGiven) {
    required.clear();
    for (const RequirementFinding& f : c.requirements)
      required +=
          "<code>" + Escaped(f.text) + "</code>: " + f.share + " % of the walked area passes.<br>";
    if (!c.allShare.empty())
      required += "Every requirement: " + c.allShare + " % of the walked area passes.";
  }
  line("Requirements", required);
  page.Raw("</tbody></table>\n");
}

void Maps(Page& page, const ReportContent& c) {
  page.Heading(kSections[1], kIds[1]);
  // One log with a position is enough to go on. Without any, the section ends after one sentence,
  // so its heading and anchor are still there.
  const bool anyPlace =
      std::any_of(c.logFacts.begin(), c.logFacts.end(), [](const LogFacts& f) { return f.placed; });
  if (!anyPlace) {
    page.Paragraph(Empty("No GPS fix and no marker position: no map can be drawn."));
    return;
  }
  page.Paragraph(
      "Each map is the coverage map <code>orvane coverage</code> makes of the same logs: the "
      "strongest level interpolated in each cell, the walked track, the access points placed, "
      "north, a scale bar and the legend in dBm." +
      std::string(c.plan.empty() ? "" : " The floor plan lies under the levels."));
  for (size_t i = 0; i < c.maps.size(); ++i) {
    const MapPicture& m = c.maps[i];
    page.Raw("<h3>" + Escaped(m.title) + "</h3>\n");
    // A map that could not be made keeps its title and says why, and the loop goes on to the next.
    // Picture names follow the position in the list, so if the second map fails the third is still
    // map3.png.
    if (m.png.isEmpty()) {
      page.Paragraph(Empty("No map: " + Escaped(m.problem) + "."));
      continue;
    }
    page.Paragraph(Escaped(m.what) + ": " + Many(m.sightings, "sighting") + ", " +
                   std::to_string(m.columns) + " x " + std::to_string(m.rows) + " cells of " +
                   Metres(m.cell) + " (" +
                   (m.planMetres ? std::string("plan metres") : "EPSG:" + std::to_string(m.epsg)) +
                   "), radius " + Metres(m.radius) + ".");
    page.Picture(m.png, MapName(i), m.width, m.height, m.title);
  }
  const bool byNetwork = std::any_of(c.maps.begin(), c.maps.end(),
                                     [](const MapPicture& m) { return !m.network.empty(); });
  if (!byNetwork) page.Paragraph(Empty("No network is named in the logs: no map by network."));
}

void Inventory(Page& page, const ReportContent& c) {
  page.Heading(kSections[2], kIds[2]);
  if (c.aps.empty()) {
    page.Paragraph(Empty("The logs heard no access point."));
    return;
  }
  // Plan metres take precedence over a baseline when choosing columns. The same two flags go to
  // the row builder below, because the cells are picked by their index in these columns; the
  // choice here and the builder's must agree.
  const std::vector<Column>& columns = c.planMetres    ? survey::ApPlanColumns()
                                       : c.hasBaseline ? survey::ApColumnsWithChange()
                                                       : survey::ApColumns();
  const bool plan = c.planMetres;
  const std::vector<std::string> wanted = {"SSID",
                                           "BSSID",
                                           "Vendor",
                                           "Device",
                                           "Channel",
                                           "Privacy",
                                           "First Seen",
                                           "Last Seen",
                                           plan ? "X (m)" : "Latitude",
                                           plan ? "Y (m)" : "Longitude",
                                           "Radius 90",
                                           "Method",
                                           "Change"};
  std::vector<size_t> at;
  std::vector<std::string> heads;
  // Walking the wanted titles on the outside gives the page's own column order. A title the chosen
  // columns do not have is passed over without a word, which is how "Change" drops out where there
  // is no such column.
  for (const std::string& w : wanted)
    for (size_t k = 0; k < columns.size(); ++k)
      if (columns[k].title == w) {
        at.push_back(k);
        heads.push_back(Escaped(w));
      }
  // The cells as `orvane aps` writes them, sorted by network, then address.
  std::vector<std::vector<std::string>> rows;
  survey::ApRow builder;
  for (const AccessPoint& ap : c.aps) {
    const Row row = builder.Build(ap, c.hasBaseline, plan);
    std::vector<std::string> cells;
    for (size_t k : at) cells.emplace_back(row.Text(k));
    rows.push_back(std::move(cells));
  }
  // The first two cells are the network and the address only because "SSID" and "BSSID" lead the
  // wanted list and are found in the columns. Changing that order changes the sort, and fewer than
  // two cells would be read out of bounds.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a[0], a[1]) < std::tie(b[0], b[1]);
  });
  if (c.hasBaseline) {
    std::map<std::string, int64_t> kinds;
    for (const AccessPoint& ap : c.aps) {
      // Every value but the three named ones falls under "changed". The kinds are then said in a
      // fixed order and those without an access point are left out, for example "2 new, 1 gone and
      // 40 unchanged".
      const std::string& ch = ap.change;
      // Moved, another channel, privacy or name: what changed is the column's to say.
      kinds[ch == "new" || ch == "gone" || ch == "unchanged" ? ch : "changed"]++;
    }
    std::vector<std::string> said;
    for (const char* k : {"new", "gone", "changed", "unchanged"})
      if (kinds.count(k)) said.push_back(Grouped(kinds[k]) + " " + k);
    page.Paragraph("Since the baseline survey: " + Listed(said) +
                   " (the Change column says what changed).");
  }
  page.TableStart(heads);
  // Escaping waits until after the sort, so that rows are ordered by the names themselves and not
  // by their escaped form.
  for (const auto& cells : rows) {
    std::vector<std::string> escaped;
    for (const std::string& cell : cells) escaped.push_back(Escaped(cell));
    page.Row(escaped);
  }
  page.TableEnd();
  page.Paragraph(
      "Radius 90: the circle about the estimate that holds the access point with 90 % "
      "probability, in metres. Method: a path-loss model fitted to the sightings, or "
      "their weighted centroid where they cannot support a fit.");
}

void Channels(Page& page, const ReportContent& c) {
  page.Heading(kSections[3], kIds[3]);
  if (c.channels.empty()) {
    page.Paragraph(Empty("No record gives a channel: there is no channel plan to show."));
    return;
  }
  page.Picture(c.channelChart, kChartName, c.chartWidth, c.chartHeight,
               "access points per channel");
  page.TableStart({"Band", "Channel", "Access points"});
  for (const ChannelCount& ch : c.channels)
    page.Row({ch.band, std::to_string(ch.channel), std::to_string(ch.accessPoints)});
  page.TableEnd();
  page.Raw("<h3>Co-channel groups</h3>\n");
  // The channel table above counts access points wherever they were heard; the groups need them
  // heard together and strongly enough, so a survey can have channels and no group.
  if (c.groups.empty()) {
    page.Paragraph(Empty("No two access points on one channel are heard at the same place at " +
                         std::to_string(kInterferingDbm) + " dBm or stronger."));
    return;
  }
  page.Paragraph("Access points on one channel heard at the same places, each at " +
                 std::to_string(kInterferingDbm) +
                 " dBm or stronger: they share the channel's air time.");
  page.TableStart({"Channel", "Access points", "Places heard together"});
  for (const CoChannelGroup& g : c.groups) {
    std::vector<std::string> names;
    // Members are indices into the content's access points, so that list must keep the order it
    // had when the groups were made.
    for (size_t m : g.members) names.push_back(ApName(c.aps[m]));
    page.Row({std::to_string(g.channel), Listed(names),
              Grouped(g.places) + " squares of " + Metres(g.squareMetres)});
  }
  page.TableEnd();
}

void Findings(Page& page, const ReportContent& c) {
  page.Heading(kSections[4], kIds[4]);
  // Counts only paragraphs that suggest an action. The notes on missing requirements and on
  // passing ones do not count, so the closing sentence can still follow them.
  int said = 0;
  auto finding = [&](const std::string& evidence, const std::string& action) {
    page.Paragraph("<b>Evidence:</b> " + evidence + "<br><b>Suggested action:</b> " + action);
    ++said;
  };
  if (!c.requirementsGiven)
    page.Paragraph("Requirements: none given, so no area is checked against one.");
  else if (!c.requirementsProblem.empty())
    page.Paragraph(Empty("Requirements: not judged: " + Escaped(c.requirementsProblem) + "."));
  for (const RequirementFinding& f : c.requirements) {
    const std::string what = "<code>" + Escaped(f.text) + "</code>";
    // A requirement with no failing tile is reported as passing and gets no suggested action.
    if (f.failedTiles == 0) {
      page.Paragraph(what + " passes in every tile walked (" + f.share +
                     " % of the walked area passes).");
      continue;
    }
    std::string where;
    for (const std::string& w : f.worst) where += "<li>" + Escaped(w) + "</li>";
    // The advice follows what the metric measures: too weak a signal calls for a nearer access
    // point, too few heard for an overlapping one, and a crowded channel for another channel or
    // less power. A metric not listed gets the general advice.
    const std::string action =
        f.metric == "best" || f.metric == "rate" || f.metric == "per"
            ? "Add an access point near these tiles, or move one nearer; check what stands in "
              "the way there."
        : f.metric == "second" || f.metric == "third" || f.metric == "count"
            ? "Add an access point whose cell overlaps these tiles, so that a client there hears "
              "another to roam to."
        : f.metric == "sir" || f.metric == "overlap" || f.metric == "channel"
            ? "Move the access points sharing the best server's channel there to other channels, "
              "or lower their power."
            : "Survey these tiles again, then change what serves them.";
    // The finding is written inside a paragraph, and HTML does not allow a list in one. The
    // evidence therefore closes the paragraph before the list and opens another after it, which
    // Paragraph then closes behind the suggested action.
    finding(what + " fails in " + Grouped(f.failedTiles) + " of " + Grouped(f.tiles) +
                " tiles of " + Metres(f.tileSide) + " (" + f.share +
                " % of the walked area passes). Where it fails most:</p><ul>" + where + "</ul><p>",
            action);
  }
  for (const CoChannelGroup& g : c.groups) {
    // Pairs are listed in the channels section but call for no action here; three or more on one
    // channel do.
    if (g.members.size() < 3) continue;
    std::vector<std::string> names;
    for (size_t m : g.members) names.push_back(ApName(c.aps[m]));
    finding(std::to_string(g.members.size()) + " access points on channel " +
                std::to_string(g.channel) + " (" + Listed(names) + ") are heard together at " +
                Grouped(g.places) + " places at " + std::to_string(kInterferingDbm) +
                " dBm or stronger.",
            "Move some of them to channels no neighbour uses there, or lower their power.");
  }
  std::vector<std::string> open, overlapping;
  for (const AccessPoint& ap : c.aps) {
    if (Gone(ap)) continue;
    // One heard both with and without encryption is not listed as open.
    if (ap.seenOpen && !ap.seenEncrypted) open.push_back(ApName(ap));
    if (!ap.channels.empty()) {
      const int ch = ap.channels.front();
      // Only the first channel is looked at, the one ChannelCounts also uses. Channel 3 is listed;
      // 6 is not, nor is 36, which lies outside the range from 1 to 13.
      if (ch >= 1 && ch <= 13 && ch != 1 && ch != 6 && ch != 11) overlapping.push_back(ApName(ap));
    }
  }
  if (!open.empty())
    finding(Many(static_cast<int64_t>(open.size()), "access point") +
                " heard without encryption: " + Listed(open) + ".",
            "Check each is meant to be open (a guest network behind a portal) and encrypt the "
            "others.");
  if (!overlapping.empty())
    finding(Many(static_cast<int64_t>(overlapping.size()), "access point") +
                " on 2.4 GHz channels that overlap their neighbours (other than 1, 6 and 11): " +
                Listed(overlapping) + ".",
            "Move them to channel 1, 6 or 11.");
  if (said == 0) page.Paragraph(Empty("Nothing else the logs show calls for an action."));
}

void Quality(Page& page, const ReportContent& c, const Totals& t) {
  page.Heading(kSections[5], kIds[5]);
  page.Paragraph("With a position (a GPS fix" +
                 std::string(c.markers.empty() ? "" : " or a place between marker presses") +
                 "): " + Share(t.placed, t.seconds) + " of " + Duration(t.seconds) +
                 " of logged time; " + Many(t.gaps, "gap") + " of " +
                 std::to_string(kGapSeconds) + " s or more without one; " + Grouped(t.unconverted) +
                 " bytes unconverted.");
  if (t.fixes == 0)
    page.Paragraph(Empty("No GPS fix and no marker position: nothing heard can be placed."));
  page.TableStart({"Log", "From", "To", "Time", "With a position", "Gaps (longest)",
                   "Unconverted bytes", "Site"});
  for (size_t i = 0; i < c.logFacts.size(); ++i) {
    // A log's name is taken from the file at the same index, so the files must begin with the
    // logs, in the order of their facts. If there are fewer files than facts, the name is left
    // blank.
    const LogFacts& f = c.logFacts[i];
    std::string site = "none";
    // SiteOf gives an index from 0, and one is added so that the number matches the "site 1",
    // "site 2" of the list under the table. A log without a position keeps "none".
    if (f.placed && !c.planMetres && !c.sites.empty())
      site = std::to_string(survey::SiteOf(c.sites, f.firstLatitude, f.firstLongitude) + 1);
    else if (f.placed)
      site = "the plan";
    page.Row({i < c.files.size() ? Escaped(c.files[i].name) : "",
              f.first.time.Valid() ? survey::FormatTime(f.first.time) : "no time",
              f.last.time.Valid() ? survey::FormatTime(f.last.time) : "no time",
              Duration(f.seconds), Share(f.placedSeconds, f.seconds),
              Grouped(f.gaps) + " (" + Duration(f.longestGap) + ")",
              Grouped(std::max<int64_t>(0, f.total - f.done)), site});
  }
  page.TableEnd();
  // The list is needed only where there are several sites to tell apart; with no site at all
  // neither sentence is written.
  if (c.sites.size() > 1) {
    std::string list;
    for (size_t k = 0; k < c.sites.size(); ++k)
      list += "<li>site " + std::to_string(k + 1) + ": from " +
              Degrees(c.sites[k].latitude, c.sites[k].longitude) + ", " +
              Many(c.sites[k].fixes, "fix", "fixes") + "</li>";
    page.Raw("<p>The logs lie at sites more than " + Number(survey::kSiteMetres / 1000, 0) +
             " km apart; an access point heard at two is placed between them:</p><ul>" + list +
             "</ul>\n");
  } else if (c.sites.size() == 1) {
    page.Paragraph("Every log with a position lies at one site.");
  }
}

void Provenance(Page& page, const ReportContent& c) {
  page.Heading(kSections[6], kIds[6]);
  page.TableStart({"File", "Role", "Size", "SHA-256"});
  // An unreadable file still gets its row, with words in place of the size and no checksum, so
  // that it is not taken for an empty file.
  for (const FileFacts& f : c.files)
    page.Row({Escaped(f.name), f.role, f.read ? Grouped(f.size) : "cannot be read",
              f.read ? "<code>" + f.sha256 + "</code>" : ""});
  page.TableEnd();
  page.Paragraph("Program: orvane " + Escaped(c.version) + ".");
  std::string words;
  // Each parameter is escaped by itself and they are joined by single spaces without quoting, so
  // one that contains a space reads like two.
  for (const std::string& p : c.parameters) words += (words.empty() ? "" : " ") + Escaped(p);
  page.Paragraph("Parameters: <code>" + words + "</code>");
  page.Paragraph("Files are named without their folders. Dates and times are the logs' own.");
}

}  // namespace

// Counts each access point once, on the first of its channels, so the counts add up to the access
// points that have a channel and are not gone.
std::vector<ChannelCount> ChannelCounts(const std::vector<AccessPoint>& aps) {
  std::map<std::pair<int, int>, ChannelCount> counts;
  // The map's key puts this rank before the channel number, so its own order is the page's: 2.4
  // GHz first, then 5 GHz, then the rest, each by rising channel. Sorting by the band's text would
  // not promise that. Access points on 36, 6 and 6 come out as channel 6 with 2, then 36 with 1.
  auto rank = [](const std::string& band) {
    return band == "2.4 GHz" ? 0 : band == "5 GHz" ? 1 : 2;
  };
  for (const AccessPoint& ap : aps) {
    if (ap.channels.empty() || Gone(ap)) continue;
    const int ch = ap.channels.front();
    ChannelCount& c = counts[{rank(BandOf(ch)), ch}];
    c.band = BandOf(ch);
    c.channel = ch;
    ++c.accessPoints;
  }
  std::vector<ChannelCount> out;
  for (const auto& [key, c] : counts) out.push_back(c);
  return out;
}

// Numbered from 1, so index 0 gives "map1.png". The page refers to its maps by these names when
// pictures are not embedded, so the pictures must be supplied under the names this function gives.
std::string MapName(size_t index) {
  return "map" + std::to_string(index + 1) + ".png";
}

std::string ComposeHtml(const ReportContent& c, PictureUse use) {
  Page page(use);
  page.Raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"orvane " +
      Escaped(c.version) + "\">\n<title>Survey report</title>\n<style>\n");
  page.Raw(kStyle);
  page.Raw("</style>\n</head>\n<body>\n<h1>Survey report</h1>\n");
  // Summed once for the summary and the data quality section, so both show the same figures. The
  // summary has to be the first section written, since the first heading is the one without a page
  // break.
  const Totals t = TotalsOf(c);
  Summary(page, c, t);
  Maps(page, c);
  Inventory(page, c);
  Channels(page, c);
  Findings(page, c);
  Quality(page, c, t);
  Provenance(page, c);
  page.Raw("</body>\n</html>\n");
  return page.Take();
}

}  // namespace orvane::report
