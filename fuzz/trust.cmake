# Package trust: MANIFEST lines, minisign signature files and public key files, all read from
# the package folder or the key folder. Any bytes must be read without harm.
updater_add_fuzzer(trust_manifest_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/trust_manifest_fuzz.cc LIBS updater_trust)
