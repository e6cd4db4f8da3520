# The scheduler's parsers of files other programs write: crontab lines read back as single
# schedules, the power schedule file, and sections of the task file. Any bytes must be read
# without harm, and what is read must stay within range and survive a round trip.
foreach(target crontab power store)
  updater_add_fuzzer(sched_${target}_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sched_${target}_fuzz.cc LIBS sched)
endforeach()
