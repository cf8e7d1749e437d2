#include "survey/devices.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "base/geodesy.h"

namespace orvane::survey {

namespace {

// The bits two radios of one box share whatever their first octet: the second to fifth octets
// and the high half of the last.
constexpr uint64_t kFamilyMask = 0x00FFFFFFFFF0;

bool AddressesOfOneBox(const MacAddress& a, const MacAddress& b) {
  if ((a.Key() & kFamilyMask) != (b.Key() & kFamilyMask)) return false;
  return a[0] == b[0] || a.LocallyAdministered() || b.LocallyAdministered();
}

bool HeardTogether(const AccessPoint& a, const AccessPoint& b) {
  if (!a.first.Valid() || !b.first.Valid() || !a.last.Valid() || !b.last.Valid()) return true;
  if (a.first.source != b.first.source) return true;  // two clocks cannot be compared
  const int64_t aFirst = Stamp{a.first}.Key(), aLast = Stamp{a.last}.Key();
  const int64_t bFirst = Stamp{b.first}.Key(), bLast = Stamp{b.last}.Key();
  return aFirst <= bLast + kDeviceTimeGap && bFirst <= aLast + kDeviceTimeGap;
}

bool StandTogether(const AccessPoint& a, const AccessPoint& b) {
  if (!a.estimated || !b.estimated) return true;
  const LocalPlane plane = LocalPlane::At(a.latitude, a.longitude);
  const double metres = std::hypot(plane.East(b.longitude), plane.North(b.latitude));
  return metres <= std::max({a.radius90, b.radius90, kDeviceDistance});
}

// Sets of indexes, joined; each set is named by its smallest index.
class Sets {
 public:
  explicit Sets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }
  size_t Find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void Join(size_t a, size_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

bool OneDevice(const AccessPoint& a, const AccessPoint& b) {
  return AddressesOfOneBox(a.bssid, b.bssid) && HeardTogether(a, b) && StandTogether(a, b);
}

void GroupDevices(std::vector<AccessPoint>& aps) {
  // By address, so that each box's smallest index is its lowest address.
  std::vector<size_t> order(aps.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return aps[x].bssid < aps[y].bssid; });
  // Only radios of one family can be of one box: a site of thousands compares a few pairs each.
  std::unordered_map<uint64_t, std::vector<size_t>> families;
  for (size_t k = 0; k < order.size(); ++k)
    families[aps[order[k]].bssid.Key() & kFamilyMask].push_back(k);
  Sets sets(aps.size());
  for (const auto& [family, members] : families)
    for (size_t i = 0; i < members.size(); ++i)
      for (size_t j = i + 1; j < members.size(); ++j)
        if (OneDevice(aps[order[members[i]]], aps[order[members[j]]]))
          sets.Join(members[i], members[j]);
  std::vector<int> number(aps.size(), 0);
  int boxes = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t box = sets.Find(k);
    if (number[box] == 0) number[box] = ++boxes;
    aps[order[k]].device = number[box];
  }
}

void AddInventory(std::vector<AccessPoint>& aps, const VendorRegistry& registry) {
  for (AccessPoint& ap : aps) ap.vendor = registry.Name(ap.bssid);
  GroupDevices(aps);
}

void AddInventory(std::vector<AccessPoint>& aps) {
  if (aps.empty()) return;
  std::vector<MacAddress> addresses;
  addresses.reserve(aps.size());
  for (const AccessPoint& ap : aps) addresses.push_back(ap.bssid);
  AddInventory(aps, VendorRegistry::Read(VendorRegistry::Folder(), addresses));
}

}  // namespace orvane::survey
