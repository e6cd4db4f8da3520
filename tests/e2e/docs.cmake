# The integrator's page (docs/integration.md) held against the source: its exit code table against
# the updater's code table, its lists of programs and files against the path constants.
updater_add_test(e2e_docs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docs/integration_doc_test.cc LIBS updater_app)
