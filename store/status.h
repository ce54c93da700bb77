// What the store's own operations report. The store speaks no Win32: services.cc alone
// turns a status into the error code a registry service returns.
#pragma once

namespace platform {
namespace store {

enum class Status {
  ok,
  notFound,       // no such value
  refused,        // the hive cannot take the write: not ours, read-only, or a statement failed
  keyDeleted,     // the key was removed since it was opened
  badPath,        // a leading backslash, or a name over kMaxKeyName units
  invalidHandle,  // not a handle the store gave out
};

}  // namespace store
}  // namespace platform
