# The whole system update of a sandbox appliance (build/bin/updater, as the web installer runs it)
# beside its unavoidable work: copying the two images and decompressing hda1.tgz with xz alone.
# Counters: the ratio of the two times, and the updater's own peak memory (VmHWM, its children
# excluded).
updater_add_bench(update_bench SOURCES update_bench.cc LIBS appliance_builder platform)
if(TARGET update_bench)
  add_dependencies(update_bench updater get_key_value)
endif()
