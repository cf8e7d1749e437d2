/*
 * Turns access points and single sightings into table rows, and describes the columns those rows
 * fill. The column lists are built once and shared, and a row's cells are matched to them by
 * position alone, so a list and its Build method have to change together. A Build method clears
 * its row builder, then appends one cell per column, writing an empty cell where a value is absent
 * so that later cells keep their places. The same access point table is also expressed as SQL,
 * with the database grouping the stored sightings itself and the statements being run in the order
 * given.
 */
#include "survey/ap_rows.h"

#include <cstdio>

#include "base/geodesy.h"

namespace orvane::survey {

namespace {

Column Text(const char* title, FieldKind kind = FieldKind::kText) {
  return Column{.title = title, .kind = kind};
}
Column Integer(const char* title) {
  return Column{.title = title, .kind = FieldKind::kInteger};
}
Column Decimal(const char* title, uint8_t decimals) {
  return Column{.title = title, .kind = FieldKind::kDecimal, .decimals = decimals};
}

// Decimals of a position: 7 places of a degree are about a centimetre, as 2 of a metre are.
constexpr int kDegreeDecimals = 7;
constexpr int kMetreDecimals = 2;

// Joins with "; " between names, so "a" and "b" give "a; b". The separator depends on whether
// anything has been written yet, so an empty name at the front adds none.
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out.append(out.empty() ? "" : "; ").append(n);
  return out;
}

}  // namespace

std::string_view MethodText(const AccessPoint& ap) {
  switch (ap.method) {
    case AccessPoint::Method::kNone:
      return "";
    case AccessPoint::Method::kCentroid:
      return "centroid";
    case AccessPoint::Method::kFit:
      return ap.sideUnknown ? "fit, side unknown" : "fit";
  }
  // Reached only by a value that none of the cases names; it then reads like an access point
  // without an estimate.
  return "";
}

// An access point heard both ways shows both words, and one heard neither way an empty cell. The
// SQL query's privacy column spells the same outcomes, so a change of wording belongs in both.
std::string_view PrivacyText(const AccessPoint& ap) {
  return ap.seenOpen && ap.seenEncrypted ? "Open; Encrypted"
         : ap.seenEncrypted              ? "Encrypted"
         : ap.seenOpen                   ? "Open"
                                         : "";
}

// The order here is the order in which ApRow::Build appends its cells. A column inserted, moved or
// removed here needs the same change there, and in the SQL query's select list, which follows the
// same order.
const std::vector<Column>& ApColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = {
        Column{.title = "BSSID", .kind = FieldKind::kMac, .role = Role::kBssid},
        Text("SSID"),
        Text("Vendor"),
        Integer("Device"),
        Integer("Channel"),
        Text("Channels"),
        Text("Privacy"),
        Text("First Seen"),
        Text("Last Seen"),
        Text("Clock"),
        Integer("Sightings"),
        Integer("Logs"),
        Integer("Max RSSI"),
        Text("Max RSSI Seen"),
        Decimal("Max RSSI Latitude", kDegreeDecimals),
        Decimal("Max RSSI Longitude", kDegreeDecimals),
        Decimal("Latitude", kDegreeDecimals),
        Decimal("Longitude", kDegreeDecimals),
        Decimal("Radius 90", 1),
        Text("Method"),
        Decimal("Level at 1 m", 1),
        Decimal("Exponent", 2),
        Decimal("Other Latitude", kDegreeDecimals),
        Decimal("Other Longitude", kDegreeDecimals),
        Decimal("Centroid Latitude", kDegreeDecimals),
        Decimal("Centroid Longitude", kDegreeDecimals),
        Decimal("Uncertainty", 1),
        Integer("Estimate Sightings"),
    };
    // Field and source are both the column's own index, numbered after the list is complete so
    // that inserting a column renumbers the rest.
    for (size_t i = 0; i < c.size(); ++i) {
      c[i].field = static_cast<int>(i);
      c[i].source = static_cast<int>(i);
    }
    return c;
  }();
  return columns;
}

// Keeps the number and order of ApColumns, replacing only the latitude and longitude pairs, so
// that ApRow::Build can fill either list with its planMetres flag set to match.
const std::vector<Column>& ApPlanColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = ApColumns();
    // Each place's pair turns to metres on the plan, x first as a plan is read.
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      const std::string_view title = c[i].title;
      if (!title.ends_with("Latitude") || !std::string_view(c[i + 1].title).ends_with("Longitude"))
        continue;
      // The prefix has to be an owned copy taken now, because title is a view into c[i], which the
      // next lines overwrite. "Max RSSI Latitude" leaves "Max RSSI ", giving "Max RSSI X (m)";
      // plain "Latitude" leaves nothing, giving "X (m)".
      const std::string prefix(title.substr(0, title.size() - std::string_view("Latitude").size()));
      c[i] = Decimal("", kMetreDecimals);
      c[i + 1] = Decimal("", kMetreDecimals);
      c[i].title = prefix + "X (m)";
      c[i + 1].title = prefix + "Y (m)";
      // The replacement columns start without their indexes, so both are set again to the slots
      // they stand in.
      c[i].field = c[i].source = static_cast<int>(i);
      c[i + 1].field = c[i + 1].source = static_cast<int>(i + 1);
    }
    return c;
  }();
  return columns;
}

// The extra column goes last, so the indexes of the others stay valid. Rows for this list need
// ApRow::Build called with change set, or they end one cell short.
const std::vector<Column>& ApColumnsWithChange() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = ApColumns();
    c.push_back(Text("Change"));
    // Read after the push, so size less one is the new column's own index: 28 columns before it
    // make it index 28.
    c.back().field = c.back().source = static_cast<int>(c.size() - 1);
    return c;
  }();
  return columns;
}

void RowBuilder::Clear() {
  text_.clear();
  cells_.clear();
}

// Appends the text to one shared buffer and records where it lies as offsets, which stay right
// when the buffer grows and moves. The comma is added after the end is taken, so it is not part of
// the cell: "ab" then "c" gives "ab,c," with cells 0 to 2 and 3 to 4. An empty text gives a cell
// whose begin equals its end.
void RowBuilder::Text(std::string_view text) {
  Cell c;
  c.begin = static_cast<uint32_t>(text_.size());
  text_.append(text);
  c.end = static_cast<uint32_t>(text_.size());
  text_.push_back(',');
  cells_.push_back(c);
}

// Text appends the cell first; the number is then attached to that last cell, as an integer and as
// a double, so it need not be parsed back from the text.
void RowBuilder::Integer(int64_t value) {
  Text(std::to_string(value));
  Cell& c = cells_.back();
  c.number = Cell::Number::kInteger;
  c.integer = value;
  c.real = static_cast<double>(value);
}

void RowBuilder::Decimal(double value, int decimals) {
  char text[64];
  // Rounds to the given decimals, so 12.346 with 2 becomes "12.35". The size limit cuts a longer
  // result short instead of writing past the buffer.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  Text(text);
  // The number the text states, as every writer of a decimal cell expects.
  SetDecimalNumber(cells_.back(), text);
}

// Appends the cells in the order of ApColumns. Both branches of each condition must append the
// same number of cells, two for a place, or the cells after it land under the wrong titles. The
// planMetres flag goes with ApPlanColumns and the change flag with ApColumnsWithChange.
Row ApRow::Build(const AccessPoint& ap, bool change, bool planMetres) {
  row_.Clear();
  // An absent value is an empty text cell without a number, which keeps it distinct from a real 0.
  auto absent = [&] { row_.Text(""); };
  // A place as its two cells: latitude and longitude, or x and y on the plan.
  auto place = [&](double latitude, double longitude) {
    if (planMetres) {
      // Longitude supplies x and is written first, because ApPlanColumns puts the X title in the
      // slot where the latitude stood.
      row_.Decimal(PlanMetres::ToMetres(longitude), kMetreDecimals);
      row_.Decimal(PlanMetres::ToMetres(latitude), kMetreDecimals);
    } else {
      row_.Decimal(latitude, kDegreeDecimals);
      row_.Decimal(longitude, kDegreeDecimals);
    }
  };
  row_.Text(ap.bssid.Text());
  row_.Text(Joined(ap.names));
  row_.Text(ap.vendor);
  if (ap.device > 0) {
    row_.Integer(ap.device);
  } else {
    absent();
  }
  if (ap.channels.empty()) {
    absent();
  } else {
    // The single Channel cell takes the first of the list, while the next cell shows the whole
    // list.
    row_.Integer(ap.channels.front());
  }
  std::string channels;
  for (int ch : ap.channels)
    channels.append(channels.empty() ? "" : "; ").append(std::to_string(ch));
  row_.Text(channels);
  row_.Text(PrivacyText(ap));
  row_.Text(FormatTime(ap.first));
  row_.Text(FormatTime(ap.last));
  // The clock named is that of the first sighting time; the last one's source is not looked at.
  row_.Text(!ap.first.Valid()                               ? ""
            : ap.first.source == ObservedTime::Source::kGps ? "GPS"
                                                            : "Receiver");
  row_.Integer(ap.sightings);
  row_.Integer(ap.logs);
  if (ap.hasRssi) {
    row_.Integer(ap.maxRssi);
    row_.Text(FormatTime(ap.maxTime));
  } else {
    absent();
    absent();
  }
  // The strongest sighting may have a level but no valid place, so the level can be filled while
  // its two place cells stay empty.
  if (ap.hasRssi && ap.maxWhere.valid) {
    place(ap.maxWhere.latitude, ap.maxWhere.longitude);
  } else {
    absent();
    absent();
  }
  if (ap.estimated) {
    place(ap.latitude, ap.longitude);
  } else {
    absent();
    absent();
  }
  // A negative radius stands for none and leaves the cell empty; 0 is written as a number.
  if (ap.estimated && ap.radius90 >= 0) {
    row_.Decimal(ap.radius90, 1);
  } else {
    absent();
  }
  row_.Text(MethodText(ap));
  if (ap.method == AccessPoint::Method::kFit) {
    row_.Decimal(ap.levelAt1m, 1);
    row_.Decimal(ap.exponent, 2);
  } else {
    absent();
    absent();
  }
  if (ap.estimated && ap.sideUnknown) {
    place(ap.otherLatitude, ap.otherLongitude);
  } else {
    absent();
    absent();
  }
  if (ap.estimated) {
    place(ap.centroidLatitude, ap.centroidLongitude);
    row_.Decimal(ap.uncertainty, 1);
  } else {
    absent();
    absent();
    absent();
  }
  // Written even without an estimate, unlike the cells before it that describe the estimate.
  row_.Integer(ap.estimateSightings);
  if (change) row_.Text(ap.change);
  return row_.Built();
}

// Without an estimate the position is returned as constructed, with no coordinates set.
Position ApRow::Where(const AccessPoint& ap) {
  Position p;
  if (!ap.estimated) return p;
  p.valid = true;
  p.latitude = ap.latitude;
  p.longitude = ap.longitude;
  return p;
}

// Listed in the order in which SightingRow::Build appends its cells; the two have to change
// together.
const std::vector<Column>& SightingColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = {
        Column{.title = "BSSID", .kind = FieldKind::kMac, .role = Role::kBssid},
        Text("SSID"),
        Integer("Channel"),
        Text("Privacy"),
        Integer("RSSI"),
        Text("Seen"),
        Text("Clock"),
    };
    for (size_t i = 0; i < c.size(); ++i) {
      c[i].field = static_cast<int>(i);
      c[i].source = static_cast<int>(i);
    }
    return c;
  }();
  return columns;
}

Row SightingRow::Build(const ApSighting& s) {
  row_.Clear();
  row_.Text(s.bssid.Text());
  row_.Text(s.hasSsid ? s.ssid : std::string_view());
  // Channel 0 stands for no channel and becomes an empty cell, not the number 0.
  if (s.channel != 0) {
    row_.Integer(s.channel);
  } else {
    row_.Text("");
  }
  row_.Text(s.privacy == Privacy::kOpen        ? "Open"
            : s.privacy == Privacy::kEncrypted ? "Encrypted"
                                               : "");
  if (s.hasRssi) {
    row_.Integer(s.rssi);
  } else {
    row_.Text("");
  }
  row_.Text(FormatTime(s.time));
  row_.Text(!s.time.Valid()                               ? ""
            : s.time.source == ObservedTime::Source::kGps ? "GPS"
                                                          : "Receiver");
  return row_.Built();
}

namespace {

// The table of ApTable, computed by the database: the same choices, in SQL. Rows are taken in
// the order they were stored (ogc_fid), which is the order the command line hears them in.
// The database places each access point at its weighted centroid: a model fit is the command
// line's and the window's.
// Its key is ap_id, the address's 48 bits as a number, so an access point keeps its key as more
// logs come in. An address of another form (none is written) would get a negative number, which
// no address has.
std::string ApTableQuery() {
  const std::string sightings = kSightingsTable;
  // Each WITH step groups the sightings by bssid, and the final LEFT JOINs keep access points that
  // lack a name, channel, level or place. For the centroid, top keeps placed sightings within the
  // window below the strongest placed one and weights them by power: 10 dB weaker counts a tenth.
  // The spread step is the weighted root mean square distance from that centroid, with degrees
  // turned to metres and longitude shrunk by the cosine of the latitude. Times come from
  // GPS-clocked sightings if there are any, otherwise from all.
  return R"(WITH s AS (
  SELECT ogc_fid AS seq, source_file, bssid, NULLIF(ssid, '') AS ssid, channel, privacy, rssi,
         NULLIF(seen, '') AS seen, NULLIF(clock, '') AS clock,
         ST_Y(geom) AS lat, ST_X(geom) AS lon
  FROM )" +
         sightings + R"(),
names AS (
  SELECT bssid, string_agg(ssid, '; ' ORDER BY n DESC, first) AS ssid
  FROM (SELECT bssid, ssid, count(*) AS n, min(seq) AS first FROM s
        WHERE ssid IS NOT NULL GROUP BY bssid, ssid) x
  GROUP BY bssid),
chans AS (
  SELECT bssid, (array_agg(channel ORDER BY n DESC, channel))[1] AS channel,
         string_agg(channel::text, '; ' ORDER BY n DESC, channel) AS channels
  FROM (SELECT bssid, channel, count(*) AS n FROM s
        WHERE channel IS NOT NULL GROUP BY bssid, channel) x
  GROUP BY bssid),
best AS (
  SELECT DISTINCT ON (bssid) bssid, rssi, seen, lat, lon FROM s
  WHERE rssi IS NOT NULL ORDER BY bssid, rssi DESC, seq),
top AS (
  SELECT s.bssid, s.lat, s.lon, power(10.0, (s.rssi - m.strongest) / 10.0) AS w
  FROM s JOIN (SELECT bssid, max(rssi) AS strongest FROM s
               WHERE rssi IS NOT NULL AND lat IS NOT NULL GROUP BY bssid) m USING (bssid)
  WHERE s.lat IS NOT NULL AND s.rssi >= m.strongest - )" +
         std::to_string(kEstimateWindowDb) + R"(),
est AS (
  SELECT bssid, sum(w * lat) / sum(w) AS lat, sum(w * lon) / sum(w) AS lon, count(*) AS n
  FROM top GROUP BY bssid),
spread AS (
  SELECT t.bssid, sqrt(greatest(0, sum(t.w * (power((t.lat - e.lat) * k.m, 2) +
         power((t.lon - e.lon) * k.m * cos(radians(e.lat)), 2))) / sum(t.w))) AS metres
  FROM top t JOIN est e USING (bssid)
  CROSS JOIN (SELECT )" +
         std::to_string(kEarthRadius) + R"( * pi() / 180 AS m) k
  GROUP BY t.bssid),
heard AS (
  SELECT bssid, count(*) AS sightings, count(DISTINCT source_file) AS logs,
         bool_or(privacy = 'Open') AS open, bool_or(privacy = 'Encrypted') AS encrypted,
         bool_or(clock = 'GPS') AS gps,
         min(seen) FILTER (WHERE clock = 'GPS') AS gps_first,
         max(seen) FILTER (WHERE clock = 'GPS') AS gps_last,
         min(seen) AS any_first, max(seen) AS any_last
  FROM s GROUP BY bssid)
SELECT CASE WHEN a.bssid ~ '^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$'
            THEN ('x' || lpad(replace(a.bssid, ':', ''), 16, '0'))::bit(64)::bigint
            ELSE -row_number() OVER (ORDER BY a.bssid) END AS ap_id,
       a.bssid,
       coalesce(n.ssid, '') AS ssid,
       ''::text AS vendor,
       NULL::integer AS device,
       c.channel,
       coalesce(c.channels, '') AS channels,
       CASE WHEN a.open AND a.encrypted THEN 'Open; Encrypted' WHEN a.encrypted THEN 'Encrypted'
            WHEN a.open THEN 'Open' ELSE '' END AS privacy,
       coalesce(CASE WHEN a.gps THEN a.gps_first ELSE a.any_first END, '') AS first_seen,
       coalesce(CASE WHEN a.gps THEN a.gps_last ELSE a.any_last END, '') AS last_seen,
       CASE WHEN a.gps THEN 'GPS' WHEN a.any_first IS NOT NULL THEN 'Receiver' ELSE '' END
         AS clock,
       a.sightings, a.logs,
       b.rssi AS max_rssi,
       b.seen AS max_rssi_seen,
       round(b.lat::numeric, 7) AS max_rssi_latitude,
       round(b.lon::numeric, 7) AS max_rssi_longitude,
       round(e.lat::numeric, 7) AS latitude,
       round(e.lon::numeric, 7) AS longitude,
       NULL::numeric AS radius_90,
       CASE WHEN e.lat IS NULL THEN '' ELSE 'centroid' END AS method,
       NULL::numeric AS level_at_1_m,
       NULL::numeric AS exponent,
       NULL::numeric AS other_latitude,
       NULL::numeric AS other_longitude,
       round(e.lat::numeric, 7) AS centroid_latitude,
       round(e.lon::numeric, 7) AS centroid_longitude,
       round(p.metres::numeric, 1) AS uncertainty,
       coalesce(e.n, 0) AS estimate_sightings,
       ST_SetSRID(ST_MakePoint(e.lon, e.lat), 4326)::geometry(Point, 4326) AS geom
FROM heard a
LEFT JOIN names n USING (bssid)
LEFT JOIN chans c USING (bssid)
LEFT JOIN best b USING (bssid)
LEFT JOIN est e USING (bssid)
LEFT JOIN spread p USING (bssid)
ORDER BY a.bssid)";
}

}  // namespace

// A table, not a view: a GIS client opens a table by its primary key, while a view needs the
// user to name a key column first (QGIS gives a view without one no layer at all).
std::vector<std::string> ApTableStatements() {
  const std::string table = kApTable;
  // One query text serves both the creation and the filling, so a newly created table has the
  // columns the rows bring.
  const std::string query = ApTableQuery();
  // The order matters. A view of the same name goes first, since it would make CREATE TABLE IF NOT
  // EXISTS do nothing. The table is created empty, taking only its columns from the query, and
  // gets its primary key if it has none. It is then emptied and refilled, so running the list
  // again replaces the rows and keeps the table and its key. The INSERT names no columns and so
  // matches them by position: a table that already exists must have the query's column order.
  return {
      "DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_class WHERE oid = to_regclass('" + table +
          "') AND relkind = 'v') THEN DROP VIEW " + table + "; END IF; END $$",
      "CREATE TABLE IF NOT EXISTS " + table + " AS " + query + " WITH NO DATA",
      "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = '" + table +
          "'::regclass AND contype = 'p') THEN ALTER TABLE " + table +
          " ADD PRIMARY KEY (ap_id); END IF; END $$",
      "TRUNCATE " + table,
      "INSERT INTO " + table + " " + query,
  };
}

}  // namespace orvane::survey
