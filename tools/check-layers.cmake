# The layering rule, run at every build (target checklayers). A file's folder is its layer:
#   src/core  may include core only, and no header of Qt Widgets or Qt WebEngine Widgets;
#   src/engine  may include core and engine, no widget header (the session's browser page);
#   src/cli   may include core and cli, no widget header either (the headless program);
#   src/gui   may include core and gui;
#   src/engineview  may include engineview alone (the browser view of a login by hand);
#   src/app   may include anything but the engine's two folders (the programs' main());
#   site      may include core and site, no widget header (the stand-in site).
# Only src/engine and src/engineview include a header of Qt WebEngine: the programs load them
# when the engine is first needed, and start without it.
# The core never waits in place: no nested event loop and no blocking wait anywhere in
# src/core (one named exception below). A request is started, and its answer handled, in a
# slot; a program that can go on only after an answer waits in its own code.
# And the include graph between folders (src/core/settings, src/gui/shell, ..., site) has no
# cycle. Input: SOURCE_DIR, the project's root.
cmake_minimum_required(VERSION 3.25)

set(widget_headers QtWidgets QtWebEngineWidgets QWebEngineView QApplication QWidget QDialog QMainWindow
    QMessageBox QPushButton QAbstractButton QLabel QLineEdit QTextEdit QTextBrowser QComboBox QCheckBox
    QRadioButton QSpinBox QGroupBox QLayout QBoxLayout QHBoxLayout QVBoxLayout QGridLayout QFormLayout
    QTableWidget QTableView QHeaderView QTabWidget QSystemTrayIcon QMenu QAction QToolButton QFrame
    QScrollArea QSizeGrip QStatusBar QStyle QSplitter QStackedWidget QListWidget QTreeWidget QFileDialog
    QInputDialog QProgressBar QSlider QGraphicsDropShadowEffect QDesktopWidget QButtonGroup QShortcut)
list(TRANSFORM widget_headers TOLOWER)

set(allowed_core core)
set(allowed_engine core engine)
set(allowed_cli core cli)
set(allowed_gui core gui)
set(allowed_engineview engineview)
set(allowed_app core gui cli app)
set(allowed_site core site)
set(widget_free core engine cli site)
set(engine_layers engine engineview)

# The layer and the folder (the graph's node) of a path relative to SOURCE_DIR.
function(place_of rel layer_out node_out)
  if(rel MATCHES "^src/([^/]+)/(.*)$")
    set(layer "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(rest MATCHES "^([^/]+)/")
      set(node "${layer}/${CMAKE_MATCH_1}")
    else()
      set(node "${layer}")
    endif()
  elseif(rel MATCHES "^site/")
    set(layer site)
    set(node site)
  else()
    set(layer "")
    set(node "")
  endif()
  set(${layer_out} "${layer}" PARENT_SCOPE)
  set(${node_out} "${node}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/site/*.h ${SOURCE_DIR}/site/*.cpp)

set(problems "")
set(nodes "")
set(no_waiting_folders src/core)
# The start's hand-over to a copy already running, before any event loop exists.
set(waiting_allowed src/core/platform/singleinstance.cpp)
set(waiting_calls "QEventLoop|processEvents|waitFor(Finished|ReadyRead|BytesWritten|Connected|Disconnected|Started|NewConnection)|QThread::(sleep|msleep|usleep)|this_thread::sleep_|[^A-Za-z_:](usleep|nanosleep)[ \t]*\\(")
foreach(rel IN LISTS files)
  foreach(folder IN LISTS no_waiting_folders)
    if(rel MATCHES "^${folder}/" AND NOT rel IN_LIST waiting_allowed)
      file(STRINGS ${SOURCE_DIR}/${rel} waits REGEX "${waiting_calls}" LIMIT_COUNT 1)
      if(waits)
        string(REGEX MATCH "${waiting_calls}" call "${waits}")
        list(APPEND problems "${rel} waits in place (${call}): the core starts each request and handles its answer in a slot")
      endif()
    endif()
  endforeach()
  place_of("${rel}" layer node)
  if(NOT DEFINED allowed_${layer})
    list(APPEND problems "${rel} lies in src/ but in none of the layers core, engine, gui, engineview, cli, app")
    continue()
  endif()
  list(APPEND nodes ${node})
  file(STRINGS ${SOURCE_DIR}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
    set(inc "${CMAKE_MATCH_1}")
    if(NOT layer IN_LIST engine_layers AND inc MATCHES "^(QtWebEngine[A-Za-z]*/)?Q(t?)WebEngine")
      list(APPEND problems "${rel} includes <${inc}>: only src/engine and src/engineview may")
    endif()
    if(inc MATCHES "^(core|engine|gui|engineview|cli|app)/")
      place_of("src/${inc}" inc_layer inc_node)
    elseif(inc MATCHES "^site/")
      place_of("${inc}" inc_layer inc_node)
    else()
      set(inc_layer "")
    endif()
    if(inc_layer)
      if(NOT inc_layer IN_LIST allowed_${layer})
        list(APPEND problems "${rel} (${layer}) includes ${inc} (${inc_layer})")
      endif()
      if(NOT inc_node STREQUAL node)
        list(APPEND edges_${node} ${inc_node})
        list(APPEND nodes ${inc_node})
      endif()
    elseif(layer IN_LIST widget_free)
      string(REGEX REPLACE "^.*/" "" header "${inc}")
      string(REGEX REPLACE "\\.h$" "" header "${header}")
      string(TOLOWER "${header}" header)
      if(header IN_LIST widget_headers OR inc MATCHES "^Qt(Widgets|WebEngineWidgets)/")
        list(APPEND problems "${rel} includes the widget header <${inc}>")
      endif()
    endif()
  endforeach()
endforeach()

# Peel off folders that include no remaining folder, then those no remaining folder
# includes; whatever is left sits on a cycle.
list(REMOVE_DUPLICATES nodes)
set(remaining ${nodes})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(n IN LISTS remaining)
    set(includes_one FALSE)
    set(included_by_one FALSE)
    foreach(to IN LISTS edges_${n})
      if(to IN_LIST remaining)
        set(includes_one TRUE)
        break()
      endif()
    endforeach()
    foreach(from IN LISTS remaining)
      if(n IN_LIST edges_${from})
        set(included_by_one TRUE)
        break()
      endif()
    endforeach()
    if(NOT includes_one OR NOT included_by_one)
      list(REMOVE_ITEM remaining ${n})
      set(changed TRUE)
    endif()
  endforeach()
endwhile()
foreach(n IN LISTS remaining)
  set(targets "")
  foreach(to IN LISTS edges_${n})
    if(to IN_LIST remaining)
      list(APPEND targets ${to})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  list(JOIN targets ", " targets)
  list(APPEND problems "folder cycle: ${n} includes ${targets}")
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
