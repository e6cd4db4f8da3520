# The whole system update of a sandbox appliance (build/bin/updater, as the web installer runs it)
# beside two floors done by plain tools: copying the two images and decompressing hda1.tgz, and
# all the I/O of the update sequence (partition backup, image writes and read-back, boot-folder
# copies, decompression). Counters: times and ratios to each floor, and the peak memory of the
# updater program itself (VmHWM and anonymous memory, sampled only after its exec).
updater_add_bench(update_bench SOURCES update_bench.cc LIBS appliance_builder platform)
if(TARGET update_bench)
  add_dependencies(update_bench updater get_key_value)
endif()
