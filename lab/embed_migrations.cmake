# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, a C++ source holding every migrations/NNNN_name.sql file in order, so that
# the program carries its schema and needs no files beside it.
file(GLOB files ${SOURCE_DIR}/migrations/*.sql)
list(SORT files)
set(body "")
foreach(file ${files})
  get_filename_component(name ${file} NAME_WE)
  string(REGEX MATCH "^[0-9]+" number ${name})
  math(EXPR number "${number} + 0")
  file(READ ${file} sql)
  string(APPEND body "    {${number}, \"${name}\", R\"turnstile_sql(${sql})turnstile_sql\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
"// Made by embed_migrations.cmake from lab/migrations/; edit those files instead.
#include \"lab/schema.h\"

namespace lab {

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all = {
${body}  };
  return all;
}

}  // namespace lab
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
