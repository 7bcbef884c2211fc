# Script mode: runs "npm ci" in DIR when node_modules is missing or older than package-lock.json.
# npm writes node_modules/.package-lock.json on every install, so its age is the install's age.
set(installed "${DIR}/node_modules/.package-lock.json")
# IS_NEWER_THAN also holds for equal times, so a tie reinstalls.
if(EXISTS "${installed}" AND NOT "${DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
    return()
endif()
message(STATUS "Installing the web console's packages (npm ci)")
execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${DIR}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${DIR} (${status})")
endif()
