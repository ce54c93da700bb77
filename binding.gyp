{
  "includes": ["sources.gypi"],
  "target_defaults": {
    "include_dirs": ["<(module_root_dir)"],
    "cflags_cc": ["-std=c++17", "-Wall", "-Wextra", "-fstack-protector-strong",
                  "-fvisibility=hidden", "-fvisibility-inlines-hidden"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
    "xcode_settings": {
      "CLANG_CXX_LANGUAGE_STANDARD": "c++17",
      "GCC_ENABLE_CPP_EXCEPTIONS": "YES",
      "GCC_SYMBOLS_PRIVATE_EXTERN": "YES",
      "OTHER_CPLUSPLUSFLAGS": ["-Wall", "-Wextra", "-fstack-protector-strong"]
    },
    "msvs_settings": {
      "VCCLCompilerTool": {
        "AdditionalOptions": ["/std:c++17", "/guard:cf", "/sdl", "/W4", "/EHsc"]
      },
      "VCLinkerTool": {"AdditionalOptions": ["/guard:cf"]}
    }
  },
  "targets": [
    {
      "target_name": "registry",
      "sources": ["<@(core_sources)", "<@(adapter_sources)"],
      "include_dirs": ["<!(node -e \"require('nan')\")"],
      "cflags_cc": ["-isystem", "<(node_root_dir)/include/node",
                    "-isystem", "<!(node -p \"require('path').dirname(require.resolve('nan/nan.h'))\")"],
      "conditions": [
        ["OS=='win'", {
          "sources": ["<@(windows_sources)"],
          "libraries": ["advapi32.lib"]
        }, {
          "sources": ["<@(store_sources)"],
          "cflags": ["<!@(pkg-config --cflags sqlite3)"],
          "libraries": ["<!@(pkg-config --libs sqlite3)"]
        }],
        ["OS=='linux'", {
          "sources": ["<@(watch_sources_linux)"],
          "ldflags": ["-Wl,--version-script=<(module_root_dir)/addon/exports.map", "-Wl,-z,relro,-z,now"]
        }],
        ["OS!='linux' and OS!='win'", {"sources": ["<@(watch_sources_other)"]}]
      ]
    }
  ],
  "conditions": [
    ["OS!='win'", {
      "targets": [
        {
          "target_name": "registry-store",
          "type": "executable",
          "sources": ["<@(tool_sources)", "<@(store_sources)"],
          "defines": ["REGISTRY_VERSION=\"<!(node -p \"require('./package.json').version\")\""],
          "cflags": ["<!@(pkg-config --cflags sqlite3)"],
          "libraries": ["<!@(pkg-config --libs sqlite3)"],
          "conditions": [
            ["OS=='linux'", {"sources": ["<@(watch_sources_linux)"]},
             {"sources": ["<@(watch_sources_other)"]}]
          ]
        }
      ]
    }]
  ]
}
