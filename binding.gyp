{
  "includes": ["sources.gypi"],
  "variables": {
    # A directory holding sqlite3.h and a position-independent libsqlite3.a: the prebuilt
    # binaries carry SQLite inside them (scripts/prebuild.js).
    "sqlite_static_dir%": "",
    "conditions": [
      # macOS rarely has pkg-config's sqlite3, but its SDK ships the library.
      ["OS=='mac'", {"sqlite_from_pkg_config%": "<!(pkg-config --exists sqlite3 2>/dev/null && echo 1 || echo 0)"},
       {"sqlite_from_pkg_config%": 1}]
    ]
  },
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
    },
    "configurations": {
      # Fortify needs the optimiser; some compilers define it already, hence -U first.
      "Release": {
        "cflags": ["-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=2"],
        "xcode_settings": {"OTHER_CPLUSPLUSFLAGS": ["-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=2"]}
      }
    },
    "conditions": [
      ["OS=='linux'", {"ldflags": ["-Wl,-z,relro,-z,now"]}]
    ]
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
          "dependencies": ["store"]
        }],
        ["OS=='linux'", {
          "ldflags": ["-Wl,--version-script=<(module_root_dir)/addon/exports.map"]
        }]
      ]
    }
  ],
  "conditions": [
    ["OS!='win'", {
      "targets": [
        {
          # The store, compiled once for the add-on and the tool.
          "target_name": "store",
          "type": "static_library",
          "sources": ["<@(text_sources)", "<@(store_sources)"],
          "conditions": [
            ["OS=='linux'", {"sources": ["<@(watch_sources_linux)"]},
             {"sources": ["<@(watch_sources_other)"]}],
            ["sqlite_static_dir!=''", {
              "include_dirs": ["<(sqlite_static_dir)"],
              "link_settings": {"libraries": ["<(sqlite_static_dir)/libsqlite3.a", "-lm", "-lpthread"]}
            }, "sqlite_from_pkg_config==1", {
              "cflags": ["<!@(pkg-config --cflags sqlite3)"],
              "xcode_settings": {"OTHER_CPLUSPLUSFLAGS": ["<!@(pkg-config --cflags sqlite3)"]},
              "link_settings": {"libraries": ["<!@(pkg-config --libs sqlite3)"]}
            }, {
              "link_settings": {"libraries": ["-lsqlite3"]}
            }]
          ]
        },
        {
          "target_name": "registry-store",
          "type": "executable",
          "sources": ["<@(reg_format_sources)", "<@(tool_sources)"],
          "defines": ["REGISTRY_VERSION=\"<!(node -p \"require('./package.json').version\")\""],
          "dependencies": ["store"]
        }
      ]
    }]
  ]
}
