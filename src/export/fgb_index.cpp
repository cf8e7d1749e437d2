// A FlatGeobuf file is the magic bytes, a size-prefixed header, the optional index and the
// size-prefixed features. The index is a packed R-tree of fixed-size nodes (a box as four
// little-endian doubles, then a little-endian uint64), stored a level at a time from the root
// down: a leaf's number is the byte offset of its feature from the start of the features, an
// inner node's the number of its first child in the whole tree. The leaves are the features'
// boxes sorted along a Hilbert curve over the layer's extent, and the features follow in the
// leaves' order, which is what lets a reader fetch a small area in a few ranges of the file.
#include "export/fgb_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/target.h"
#include "fgb_feature_generated.h"
#include "fgb_header_generated.h"

namespace orvane {

namespace {

// "fgb", the major version, "fgb", then the patch level, which the output keeps from GDAL's.
constexpr uint8_t kMagic[7] = {'f', 'g', 'b', 3, 'f', 'g', 'b'};
// GDAL's and the format's default: a reader fetches 16 nodes (640 bytes) per step.
constexpr uint16_t kNodeSize = 16;
constexpr size_t kNodeBytes = 40;
constexpr size_t kBufferBytes = size_t{1} << 16;
constexpr uint64_t kStopEvery = 4096;
// A header larger than this is no header GDAL wrote for our columns.
constexpr uint32_t kMaxHeader = uint32_t{1} << 26;

struct Box {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  void Expand(const Box& b) {
    minX = std::min(minX, b.minX);
    minY = std::min(minY, b.minY);
    maxX = std::max(maxX, b.maxX);
    maxY = std::max(maxY, b.maxY);
  }
};

// What the sort moves around: a feature's place on the curve, where it is in the plain file and
// how long, and its box. Written to scratch files as it is in memory.
struct Record {
  uint32_t hilbert;
  uint32_t size;    // with its size prefix
  uint64_t offset;  // in the plain file
  Box box;
};
static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) == 48);

// The format's readers do not care about the order, but its own writers sort down the curve;
// ties keep the log's order, so the same log always gives the same file.
bool Before(const Record& a, const Record& b) {
  return a.hilbert != b.hilbert ? a.hilbert > b.hilbert : a.offset < b.offset;
}

// The index along a 16-bit-per-axis Hilbert curve of a cell (public-domain bit-parallel
// construction, the same curve the format's writers use, so the files they make sort alike).
uint32_t Hilbert(uint32_t x, uint32_t y) {
  uint32_t a = x ^ y;
  uint32_t b = 0xFFFF ^ a;
  uint32_t c = 0xFFFF ^ (x | y);
  uint32_t d = x & (y ^ 0xFFFF);
  uint32_t A = a | (b >> 1);
  uint32_t B = (a >> 1) ^ a;
  uint32_t C = ((c >> 1) ^ (b & (d >> 1))) ^ c;
  uint32_t D = ((a & (c >> 1)) ^ (d >> 1)) ^ d;
  for (const int shift : {2, 4}) {
    a = A, b = B, c = C, d = D;
    A = (a & (a >> shift)) ^ (b & (b >> shift));
    B = (a & (b >> shift)) ^ (b & ((a ^ b) >> shift));
    C ^= (a & (c >> shift)) ^ (b & (d >> shift));
    D ^= (b & (c >> shift)) ^ ((a ^ b) & (d >> shift));
  }
  a = A, b = B, c = C, d = D;
  C ^= (a & (c >> 8)) ^ (b & (d >> 8));
  D ^= (b & (c >> 8)) ^ ((a ^ b) & (d >> 8));
  a = C ^ (C >> 1);
  b = D ^ (D >> 1);
  uint32_t i0 = x ^ y;
  uint32_t i1 = b | (0xFFFF ^ (i0 | a));
  const auto spread = [](uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    return (v | (v << 1)) & 0x55555555;
  };
  return (spread(i1) << 1) | spread(i0);
}

// The cell of a box's centre on a 65535-step grid over the extent. A layer of one place (or of
// one point) has no width: everything is in cell 0, not a division by zero.
uint32_t Cell(double centre, double min, double width) {
  constexpr double kMax = 65535.0;
  const double v = width > 0 ? std::floor(kMax * (centre - min) / width) : 0.0;
  return v >= kMax ? 65535u : v > 0 ? static_cast<uint32_t>(v) : 0u;
}

uint32_t GetU32Le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutU64Le(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF64Le(uint8_t* p, double v) {
  PutU64Le(p, std::bit_cast<uint64_t>(v));
}

void PutNode(uint8_t* p, const Box& box, uint64_t number) {
  PutF64Le(p, box.minX);
  PutF64Le(p + 8, box.minY);
  PutF64Le(p + 16, box.maxX);
  PutF64Le(p + 24, box.maxY);
  PutU64Le(p + 32, number);
}

Box GetNodeBox(const uint8_t* p) {
  const auto f64 = [](const uint8_t* q) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | q[i];
    return std::bit_cast<double>(v);
  };
  return {.minX = f64(p), .minY = f64(p + 8), .maxX = f64(p + 16), .maxY = f64(p + 24)};
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  // Closes it, with the outcome (a full disk may show only here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Reads a file in order from a given byte on, a block at a time.
class Reader {
 public:
  Reader(int fd, uint64_t at) : fd_(fd), at_(at), buffer_(kBufferBytes) {}
  // Exactly `n` bytes; false at the end of the file or on a failure (Errno() then).
  bool Read(void* out, size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (next_ == end_ && !Fill()) return false;
      const size_t take = std::min(n, end_ - next_);
      std::memcpy(to, buffer_.data() + next_, take);
      next_ += take, to += take, n -= take;
    }
    return true;
  }
  int Errno() const { return errno_; }

 private:
  bool Fill() {
    ssize_t got;
    do got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(at_));
    while (got < 0 && errno == EINTR);
    if (got < 0) errno_ = errno;
    if (got <= 0) return false;
    at_ += static_cast<uint64_t>(got);
    next_ = 0, end_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  uint64_t at_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0, end_ = 0;
  int errno_ = 0;
};

// Writes a file in order from a given byte on, a block at a time; several may write apart in
// one file.
class Writer {
 public:
  Writer(int fd, uint64_t at) : fd_(fd), at_(at) { buffer_.reserve(kBufferBytes); }
  bool Write(const void* data, size_t n) {
    const auto* from = static_cast<const uint8_t*>(data);
    if (buffer_.size() + n > kBufferBytes && !Flush()) return false;
    if (n >= kBufferBytes) return Put(from, n);
    buffer_.insert(buffer_.end(), from, from + n);
    return true;
  }
  bool Flush() {
    const bool ok = Put(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  int Errno() const { return errno_; }

 private:
  bool Put(const uint8_t* p, size_t n) {
    while (n > 0 && errno_ == 0) {
      const ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(at_));
      if (put < 0 && errno == EINTR) continue;
      // A write that takes nothing and says nothing is a full disk as far as we can tell.
      if (put <= 0) errno_ = put < 0 ? errno : ENOSPC;
      if (put <= 0) break;
      at_ += static_cast<uint64_t>(put), p += put, n -= static_cast<size_t>(put);
    }
    return errno_ == 0;
  }

  int fd_;
  uint64_t at_;
  std::vector<uint8_t> buffer_;
  int errno_ = 0;
};

// The scratch files of one indexing, removed however it ends.
class Scratch {
 public:
  explicit Scratch(std::string stem) : stem_(std::move(stem)) {}
  ~Scratch() {
    for (const std::string& name : names_) ::unlink(name.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Make() {
    names_.push_back(stem_ + ".run" + std::to_string(names_.size()));
    return names_.back();
  }
  void Drop(const std::string& name) { ::unlink(name.c_str()); }

 private:
  std::string stem_;
  std::vector<std::string> names_;
};

class Indexer {
 public:
  Indexer(const std::atomic<bool>* stop, const FgbIndexLimits& limits, std::string& error)
      : stop_(stop), limits_(limits), error_(error) {
    limits_.chunkRecords = std::max<size_t>(limits_.chunkRecords, 1);
    limits_.mergeFanIn = std::max<size_t>(limits_.mergeFanIn, 2);
  }

  bool Run(const std::string& plainPath, const std::string& indexedPath) {
    plain_ = Fd(::open(plainPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (plain_.Get() < 0 || ::fstat(plain_.Get(), &st) != 0) return Failed(errno);
    plainSize_ = static_cast<uint64_t>(st.st_size);
    if (!ReadHeader()) return false;
    Scratch scratch(indexedPath);
    // First the extent, which every feature's place on the curve depends on; then the places.
    if (!Scan([&](const Record& r) {
          extent_.Expand(r.box);
          ++count_;
          return true;
        }))
      return false;
    std::vector<Record> chunk;
    chunk.reserve(static_cast<size_t>(std::min<uint64_t>(count_, limits_.chunkRecords)));
    std::vector<std::string> runs;
    const double width = extent_.maxX - extent_.minX, height = extent_.maxY - extent_.minY;
    if (!Scan([&](Record r) {
          r.hilbert = Hilbert(Cell((r.box.minX + r.box.maxX) / 2, extent_.minX, width),
                              Cell((r.box.minY + r.box.maxY) / 2, extent_.minY, height));
          if (chunk.size() == limits_.chunkRecords && !Spill(chunk, scratch, runs)) return false;
          chunk.push_back(r);
          return true;
        }))
      return false;
    if (!runs.empty()) {
      if (!chunk.empty() && !Spill(chunk, scratch, runs)) return false;
      std::vector<Record>().swap(chunk);
      while (runs.size() > limits_.mergeFanIn)
        if (!MergeRound(runs, scratch)) return false;
    } else {
      std::sort(chunk.begin(), chunk.end(), Before);
    }

    out_ = Fd(::open(indexedPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out_.Get() < 0) return Failed(errno);
    if (runs.empty()) {
      size_t next = 0;
      if (!WriteOutput([&](Record& r) {
            if (next == chunk.size()) return false;
            r = chunk[next++];
            return true;
          }))
        return false;
    } else {
      Merge merge;
      if (!merge.Open(runs)) return Failed(merge.Errno());
      if (!WriteOutput([&](Record& r) { return merge.Next(r); })) return false;
      if (merge.Errno() != 0) return Failed(merge.Errno());
    }
    return out_.Close() || Failed(errno);
  }

 private:
  // Merges sorted runs of records, the least first.
  class Merge {
   public:
    bool Open(const std::vector<std::string>& names) {
      for (const std::string& name : names) {
        files_.emplace_back(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (files_.back().Get() < 0) {
          errno_ = errno;
          return false;
        }
      }
      heads_.resize(files_.size());
      for (size_t i = 0; i < files_.size(); ++i) {
        readers_.emplace_back(files_[i].Get(), 0);
        Advance(i);
      }
      return errno_ == 0;
    }
    bool Next(Record& r) {
      if (heap_.empty()) return false;
      const size_t i = heap_.top();
      heap_.pop();
      r = heads_[i];
      Advance(i);
      return true;
    }
    int Errno() const { return errno_; }

   private:
    void Advance(size_t i) {
      if (readers_[i].Read(&heads_[i], sizeof(Record))) {
        heap_.push(i);
      } else if (readers_[i].Errno() != 0) {
        errno_ = readers_[i].Errno();
      }
    }
    struct Later {
      const std::vector<Record>* heads;
      bool operator()(size_t a, size_t b) const { return Before((*heads)[b], (*heads)[a]); }
    };

    std::vector<Fd> files_;
    std::vector<Reader> readers_;
    std::vector<Record> heads_;
    std::priority_queue<size_t, std::vector<size_t>, Later> heap_{Later{&heads_}};
    int errno_ = 0;
  };

  bool Failed(int error) {
    error_ = ReasonOf(error != 0 ? error : EIO);
    return false;
  }
  bool Malformed(const std::string& what) {
    error_ = "GDAL's file has " + what;
    return false;
  }
  bool Stopped(uint64_t i) {
    if (i % kStopEvery != 1 || !stop_ || !stop_->load(std::memory_order_relaxed)) return false;
    error_ = "stopped";
    return true;
  }

  bool ReadHeader() {
    uint8_t start[12];
    if (::pread(plain_.Get(), start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
        std::memcmp(start, kMagic, sizeof kMagic) != 0)
      return Malformed("no FlatGeobuf magic bytes");
    std::memcpy(magic_, start, sizeof magic_);
    const uint32_t size = GetU32Le(start + 8);
    if (size > kMaxHeader || size + uint64_t{12} > plainSize_) return Malformed("a cut header");
    // With its size prefix: the writer aligned the buffer's doubles from there.
    std::vector<uint8_t> bytes(size + 4);
    if (::pread(plain_.Get(), bytes.data(), bytes.size(), 8) != static_cast<ssize_t>(bytes.size()))
      return Failed(errno);
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    if (!FlatGeobuf::VerifySizePrefixedHeaderBuffer(verifier))
      return Malformed("a malformed header");
    const FlatGeobuf::Header* header = FlatGeobuf::GetSizePrefixedHeader(bytes.data());
    if (header->index_node_size() != 0) return Malformed("an index already");
    header->UnPackTo(&header_);
    featuresStart_ = 12 + uint64_t{size};
    return true;
  }

  // Calls `each` with every feature of the plain file in its order, with its box; false when
  // `each` does, or on a failure or stop.
  template <class Each>
  bool Scan(Each&& each) {
    Reader reader(plain_.Get(), featuresStart_);
    std::vector<uint8_t> bytes;
    uint64_t at = featuresStart_;
    for (uint64_t i = 1; at < plainSize_; ++i) {
      if (Stopped(i)) return false;
      uint8_t prefix[4];
      if (plainSize_ - at < sizeof prefix)
        return Malformed("a cut feature at byte " + std::to_string(at));
      if (!reader.Read(prefix, sizeof prefix)) return Failed(reader.Errno());
      const uint32_t size = GetU32Le(prefix);
      if (size == 0 || size > plainSize_ - at - 4 || size > UINT32_MAX - 4)
        return Malformed("a cut feature at byte " + std::to_string(at));
      bytes.resize(size + uint64_t{4});
      std::memcpy(bytes.data(), prefix, sizeof prefix);
      if (!reader.Read(bytes.data() + 4, size)) return Failed(reader.Errno());
      Record r{.hilbert = 0, .size = size + 4, .offset = at, .box = {}};
      if (!FeatureBox(bytes, r.box))
        return Malformed("a feature without a position at byte " + std::to_string(at));
      if (!each(r)) return false;
      at += r.size;
    }
    return true;
  }

  static bool FeatureBox(const std::vector<uint8_t>& bytes, Box& box) {
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    if (!FlatGeobuf::VerifySizePrefixedFeatureBuffer(verifier)) return false;
    const FlatGeobuf::Geometry* geometry =
        FlatGeobuf::GetSizePrefixedFeature(bytes.data())->geometry();
    const auto* xy = geometry ? geometry->xy() : nullptr;
    if (!xy || xy->size() < 2) return false;
    for (flatbuffers::uoffset_t i = 0; i + 1 < xy->size(); i += 2) {
      const double x = xy->Get(i), y = xy->Get(i + 1);
      box.Expand({.minX = x, .minY = y, .maxX = x, .maxY = y});
    }
    return true;
  }

  bool Spill(std::vector<Record>& chunk, Scratch& scratch, std::vector<std::string>& runs) {
    std::sort(chunk.begin(), chunk.end(), Before);
    runs.push_back(scratch.Make());
    Fd file(::open(runs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.Get() < 0) return Failed(errno);
    Writer writer(file.Get(), 0);
    if (!writer.Write(chunk.data(), chunk.size() * sizeof(Record)) || !writer.Flush())
      return Failed(writer.Errno());
    chunk.clear();
    return file.Close() || Failed(errno);
  }

  // Merges the runs a fan-in at a time into fewer, longer ones.
  bool MergeRound(std::vector<std::string>& runs, Scratch& scratch) {
    std::vector<std::string> merged;
    for (size_t first = 0; first < runs.size(); first += limits_.mergeFanIn) {
      const std::vector<std::string> group(
          runs.begin() + static_cast<ptrdiff_t>(first),
          runs.begin() + static_cast<ptrdiff_t>(std::min(runs.size(), first + limits_.mergeFanIn)));
      Merge merge;
      if (!merge.Open(group)) return Failed(merge.Errno());
      merged.push_back(scratch.Make());
      Fd file(::open(merged.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (file.Get() < 0) return Failed(errno);
      Writer writer(file.Get(), 0);
      Record r;
      for (uint64_t i = 1; merge.Next(r); ++i) {
        if (Stopped(i)) return false;
        if (!writer.Write(&r, sizeof r)) return Failed(writer.Errno());
      }
      if (merge.Errno() != 0) return Failed(merge.Errno());
      if (!writer.Flush()) return Failed(writer.Errno());
      if (!file.Close()) return Failed(errno);
      for (const std::string& name : group) scratch.Drop(name);
    }
    runs.swap(merged);
    return true;
  }

  // The header, the tree and the features, from the records in the curve's order.
  template <class Next>
  bool WriteOutput(Next&& next) {
    // Nodes per level from the leaves up; a tree has at least a root above its leaves.
    std::vector<uint64_t> levels;
    if (count_ > 0) {
      uint64_t n = count_;
      levels.push_back(n);
      do {
        n = (n + kNodeSize - 1) / kNodeSize;
        levels.push_back(n);
      } while (n != 1);
    }
    // The number of each level's first node: the root's level comes first.
    std::vector<uint64_t> first(levels.size());
    uint64_t nodes = 0;
    for (size_t l = levels.size(); l-- > 0;) first[l] = nodes, nodes += levels[l];

    header_.features_count = count_;
    header_.index_node_size = count_ > 0 ? kNodeSize : 0;
    header_.envelope.clear();
    if (count_ > 0) header_.envelope = {extent_.minX, extent_.minY, extent_.maxX, extent_.maxY};
    flatbuffers::FlatBufferBuilder builder;
    builder.FinishSizePrefixed(FlatGeobuf::Header::Pack(builder, &header_));
    Writer head(out_.Get(), 0);
    if (!head.Write(magic_, sizeof magic_) ||
        !head.Write(builder.GetBufferPointer(), builder.GetSize()) || !head.Flush())
      return Failed(head.Errno());
    if (count_ == 0) return true;

    const uint64_t tree = sizeof magic_ + builder.GetSize();
    const auto levelAt = [&](size_t l) { return tree + first[l] * kNodeBytes; };
    Writer leaves(out_.Get(), levelAt(0)), parents(out_.Get(), levelAt(1));
    Writer features(out_.Get(), tree + nodes * kNodeBytes);
    std::vector<uint8_t> bytes;
    uint8_t node[kNodeBytes];
    uint64_t offset = 0, i = 0;
    Box group;
    Record r;
    while (next(r)) {
      if (++i > count_) return Malformed("features that changed while it was indexed");
      if (Stopped(i)) return false;
      PutNode(node, r.box, offset);
      if (!leaves.Write(node, sizeof node)) return Failed(leaves.Errno());
      group.Expand(r.box);
      if (i % kNodeSize == 0 || i == count_) {
        PutNode(node, group, first[0] + (i - 1) / kNodeSize * kNodeSize);
        if (!parents.Write(node, sizeof node)) return Failed(parents.Errno());
        group = Box();
      }
      bytes.resize(r.size);
      const ssize_t got = ::pread(plain_.Get(), bytes.data(), r.size, static_cast<off_t>(r.offset));
      if (got != static_cast<ssize_t>(r.size)) return Failed(got < 0 ? errno : EIO);
      if (!features.Write(bytes.data(), bytes.size())) return Failed(features.Errno());
      offset += r.size;
    }
    if (i != count_) return Malformed("features that changed while it was indexed");
    for (Writer* w : {&leaves, &parents, &features})
      if (!w->Flush()) return Failed(w->Errno());

    // Each level above from the one below it, read back from the output.
    for (size_t l = 1; l + 1 < levels.size(); ++l) {
      Reader below(out_.Get(), levelAt(l));
      Writer above(out_.Get(), levelAt(l + 1));
      for (uint64_t j = 0; j < levels[l]; j += kNodeSize) {
        if (Stopped(j / kNodeSize + 1)) return false;
        Box box;
        for (uint64_t k = j; k < std::min(levels[l], j + kNodeSize); ++k) {
          if (!below.Read(node, sizeof node)) return Failed(below.Errno());
          box.Expand(GetNodeBox(node));
        }
        PutNode(node, box, first[l] + j);
        if (!above.Write(node, sizeof node)) return Failed(above.Errno());
      }
      if (!above.Flush()) return Failed(above.Errno());
    }
    return true;
  }

  const std::atomic<bool>* stop_;
  FgbIndexLimits limits_;
  std::string& error_;
  Fd plain_, out_;
  uint64_t plainSize_ = 0;
  uint8_t magic_[8] = {};
  uint64_t featuresStart_ = 0;
  FlatGeobuf::HeaderT header_;
  uint64_t count_ = 0;
  Box extent_;
};

}  // namespace

bool IndexFlatGeobuf(const std::string& plain, const std::string& indexed,
                     const std::atomic<bool>* stop, std::string& error,
                     const FgbIndexLimits& limits) {
  error.clear();
  Indexer indexer(stop, limits, error);
  return indexer.Run(plain, indexed);
}

}  // namespace orvane
