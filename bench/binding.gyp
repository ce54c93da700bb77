{
  "targets": [
    {
      "target_name": "call_baseline",
      "sources": ["native/call_baseline.cc"],
      "include_dirs": ["<!(node -e \"require('nan')\")"],
      "cflags_cc": ["-std=c++17", "-Wall", "-Wextra",
                    "-isystem", "<(node_root_dir)/include/node",
                    "-isystem", "<!(node -p \"require('path').dirname(require.resolve('nan/nan.h'))\")"],
      "cflags_cc!": ["-std=gnu++17"],
      "xcode_settings": {"CLANG_CXX_LANGUAGE_STANDARD": "c++17"}
    }
  ]
}
