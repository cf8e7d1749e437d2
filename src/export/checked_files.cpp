#include "export/checked_files.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orvane {

namespace {

constexpr const char* kPrefix = "/vsiorvanechecked/";

// A checked name is the prefix, the ledger's address in hexadecimal, then the real absolute
// path: "/vsiorvanechecked/7f12ab/tmp/x/walk.tab". GDAL derives the names of the files it makes
// beside one (a table's .dat, a database's journal) from it, and they are checked alike.
bool Split(const char* name, WriteLedger*& ledger, const char*& real) {
  // GDAL hands the callbacks the name without the prefix; a name of ours derived by hand has it.
  const size_t prefix = std::strlen(kPrefix);
  if (std::strncmp(name, kPrefix, prefix) == 0) name += prefix;
  if (!std::isxdigit(static_cast<unsigned char>(*name))) return false;
  char* end = nullptr;
  const uintptr_t address = std::strtoull(name, &end, 16);
  if (!end || *end != '/' || address == 0) return false;
  ledger = reinterpret_cast<WriteLedger*>(address);
  real = end;
  return true;
}

struct Handle {
  VSILFILE* file;
  WriteLedger* ledger;
};

int Failed(WriteLedger* ledger) {
  ledger->Record(errno);
  return -1;
}

void* Open(void*, const char* name, const char* access) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  if (!Split(name, ledger, real)) {
    errno = ENOENT;
    return nullptr;
  }
  VSILFILE* file = VSIFOpenExL(real, access, TRUE);
  if (!file) {
    // A file of ours that cannot be made is a failure whatever the driver makes of it.
    if (std::strpbrk(access, "wa+")) ledger->Record(errno);
    return nullptr;
  }
  return new Handle{file, ledger};
}

vsi_l_offset Tell(void* h) {
  return VSIFTellL(static_cast<Handle*>(h)->file);
}

int Seek(void* h, vsi_l_offset offset, int whence) {
  auto* handle = static_cast<Handle*>(h);
  errno = 0;
  // A seek writes out what the stream buffered: its failure is a failed write.
  return VSIFSeekL(handle->file, offset, whence) == 0 ? 0 : Failed(handle->ledger);
}

size_t Read(void* h, void* buffer, size_t size, size_t count) {
  return VSIFReadL(buffer, size, count, static_cast<Handle*>(h)->file);
}

int Eof(void* h) {
  return VSIFEofL(static_cast<Handle*>(h)->file);
}

size_t Write(void* h, const void* buffer, size_t size, size_t count) {
  auto* handle = static_cast<Handle*>(h);
  errno = 0;
  const size_t done = VSIFWriteL(buffer, size, count, handle->file);
  if (done != count) Failed(handle->ledger);
  return done;
}

int Flush(void* h) {
  auto* handle = static_cast<Handle*>(h);
  errno = 0;
  return VSIFFlushL(handle->file) == 0 ? 0 : Failed(handle->ledger);
}

int Truncate(void* h, vsi_l_offset size) {
  auto* handle = static_cast<Handle*>(h);
  errno = 0;
  return VSIFTruncateL(handle->file, size) == 0 ? 0 : Failed(handle->ledger);
}

int Close(void* h) {
  auto* handle = static_cast<Handle*>(h);
  errno = 0;
  // The stream's last buffer goes out here.
  const int result = VSIFCloseL(handle->file) == 0 ? 0 : Failed(handle->ledger);
  delete handle;
  return result;
}

int Stat(void*, const char* name, VSIStatBufL* buffer, int flags) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  if (!Split(name, ledger, real)) return -1;
  return VSIStatExL(real, buffer, flags);
}

int Unlink(void*, const char* name) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  return Split(name, ledger, real) ? VSIUnlink(real) : -1;
}

int Rename(void*, const char* from, const char* to) {
  WriteLedger* ledger = nullptr;
  const char* realFrom = nullptr;
  const char* realTo = nullptr;
  if (!Split(from, ledger, realFrom) || !Split(to, ledger, realTo)) return -1;
  return VSIRename(realFrom, realTo) == 0 ? 0 : Failed(ledger);
}

int Mkdir(void*, const char* name, long mode) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  return Split(name, ledger, real) ? VSIMkdir(real, mode) : -1;
}

int Rmdir(void*, const char* name) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  return Split(name, ledger, real) ? VSIRmdir(real) : -1;
}

char** ReadDir(void*, const char* name, int maxFiles) {
  WriteLedger* ledger = nullptr;
  const char* real = nullptr;
  return Split(name, ledger, real) ? VSIReadDirEx(real, maxFiles) : nullptr;
}

void Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    VSIFilesystemPluginCallbacksStruct* cb = VSIAllocFilesystemPluginCallbacksStruct();
    cb->open = Open;
    cb->tell = Tell;
    cb->seek = Seek;
    cb->read = Read;
    cb->eof = Eof;
    cb->write = Write;
    cb->flush = Flush;
    cb->truncate = Truncate;
    cb->close = Close;
    cb->stat = Stat;
    cb->unlink = Unlink;
    cb->rename = Rename;
    cb->mkdir = Mkdir;
    cb->rmdir = Rmdir;
    cb->read_dir = ReadDir;
    VSIInstallPluginHandler(kPrefix, cb);
    VSIFreeFilesystemPluginCallbacksStruct(cb);
  });
}

}  // namespace

std::string CheckedPath(const std::string& absolutePath, WriteLedger& ledger) {
  Install();
  char address[32];
  std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(&ledger));
  return std::string(kPrefix) + address + absolutePath;
}

const char* CheckedPrefix() {
  return kPrefix;
}

}  // namespace orvane
