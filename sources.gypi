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
    "text_sources": [
      "platform/text_posix.cc",
      "text/fold.cc",
      "text/fold_table.cc"
    ],
    "store_sources": [
      "store/services.cc",
      "store/batch.cc",
      "store/cache.cc",
      "store/classify.cc",
      "store/create.cc",
      "store/handles.cc",
      "store/hive.cc",
      "store/hive_tree.cc",
      "store/location.cc",
      "store/names.cc",
      "store/problem.cc",
      "store/resolved_key.cc",
      "store/state.cc",
      "store/upgrade.cc",
      "store/wal_index.cc"
    ],
    "watch_sources_linux": ["store/watch_inotify.cc", "store/poll_ring.cc"],
    "watch_sources_other": ["store/watch_stat.cc", "store/poll_ring_none.cc"],
    "reg_format_sources": [
      "tools/reg_text.cc",
      "tools/reg_root.cc",
      "tools/reg_parser.cc",
      "tools/reg_writer.cc"
    ],
    "tool_sources": [
      "tools/registry_store_main.cc",
      "tools/reg_errors.cc",
      "tools/reg_read.cc",
      "tools/reg_data.cc",
      "tools/reg_import.cc",
      "tools/reg_export.cc",
      "tools/reg_query.cc",
      "tools/reg_edit.cc",
      "tools/reg_switches.cc"
    ]
  }
}
