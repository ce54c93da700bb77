{
  "variables": {
    "core_sources": [
      "operations/root_prefix.cc",
      "operations/string_read.cc",
      "operations/dword_read.cc",
      "operations/value_write.cc",
      "operations/value_listing.cc"
    ],
    "adapter_sources": [
      "addon/registry.cc",
      "addon/arguments.cc",
      "addon/string_read_js.cc",
      "addon/dword_read_js.cc",
      "addon/value_write_js.cc",
      "addon/value_listing_js.cc"
    ],
    "windows_sources": [
      "platform/registry_win.cc"
    ],
    "store_sources": [
      "platform/text_posix.cc",
      "platform/registry_store.cc",
      "platform/store_batch.cc",
      "platform/store_create.cc",
      "platform/store_hive.cc",
      "platform/store_keys.cc",
      "platform/store_location.cc",
      "platform/store_names.cc",
      "platform/store_problem.cc",
      "platform/store_state.cc",
      "platform/store_tree.cc"
    ],
    "watch_sources_linux": ["platform/watch_inotify.cc"],
    "watch_sources_other": ["platform/watch_stat.cc"],
    "tool_sources": [
      "tools/registry_store_main.cc",
      "tools/reg_text.cc",
      "tools/reg_root.cc",
      "tools/reg_parser.cc",
      "tools/reg_writer.cc",
      "tools/reg_errors.cc",
      "tools/reg_read.cc",
      "tools/reg_data.cc",
      "tools/reg_import.cc",
      "tools/reg_export.cc",
      "tools/reg_query.cc",
      "tools/reg_edit.cc"
    ]
  }
}
