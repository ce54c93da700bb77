/*
 * Exposes the value listing to JavaScript as an array of two arrays, names first and data second.
 * getKeyValues collects the values in a ValueList through listValues, then stringArray turns each
 * list into JavaScript strings.
 */
#include "addon/arguments.h"
#include "operations/adapters.h"
#include "operations/value_listing.h"

namespace {

v8::Local<v8::Array> stringArray(const std::vector<Utf8Text>& items) {
  v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Utf8Text& bytes = items[i];
    Nan::Set(array, static_cast<std::uint32_t>(i),
             Nan::New<v8::String>(bytes.data(), static_cast<int>(bytes.size())).ToLocalChecked());
  }
  return array;
}

}  // namespace

NAN_METHOD(getKeyValues) {
  Utf8Text path;
  // Without a usable argument the method returns before setting a result.
  if (!argUtf8(info, 0, &path)) return;
  ValueList list;
  listValues(path, &list);  // a key that cannot be read lists as two empty arrays
  v8::Local<v8::Array> result = Nan::New<v8::Array>(0);
  Nan::Set(result, 0, stringArray(list.names));
  Nan::Set(result, 1, stringArray(list.data));
  info.GetReturnValue().Set(result);
}
