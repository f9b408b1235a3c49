# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled Qt headers for every target that uses Qt: most of a translation unit's compile
# time here is spent parsing Qt's headers. Two headers are built once, one with Qt Core alone and
# one with Qt Widgets, and each target reuses the one that matches what it links, so a room that
# links only Qt Core never sees a widget's declaration. QtTest stays out: its headers test
# per-directory macros, which would make one shared header invalid for most tests.
# Every target that uses it compiles with -pthread, as the threaded rooms already do: the define
# it brings (_REENTRANT) must be the same where a header is built and where it is used.
# Only with GCC: it falls back to the plain headers when a precompiled one does not fit, where
# clang (the fuzz build) stops with an error.

set(zeltrix_pch_core
    <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList>
    <QLoggingCategory> <QObject> <QPointer> <QProcess> <QRegularExpression> <QStandardPaths>
    <QString> <QStringList> <QTemporaryDir> <QTimer> <QUrl> <QVariantMap> <memory> <string>
    <vector>)
set(zeltrix_pch_widgets ${zeltrix_pch_core}
    <QAbstractItemView> <QApplication> <QComboBox> <QGuiApplication> <QImage> <QKeyEvent> <QLabel>
    <QLineEdit> <QListWidget> <QMessageBox> <QMouseEvent> <QPainter> <QPushButton> <QScreen>
    <QWidget> <QWindow>)

file(WRITE ${CMAKE_BINARY_DIR}/generated/zeltrix_pch.cpp "// Only the precompiled header.\n")
foreach(kind IN ITEMS core widgets)
    add_library(zeltrix_pch_${kind} STATIC ${CMAKE_BINARY_DIR}/generated/zeltrix_pch.cpp)
    target_precompile_headers(zeltrix_pch_${kind} PRIVATE ${zeltrix_pch_${kind}})
    target_compile_options(zeltrix_pch_${kind} PRIVATE -pthread)
endforeach()
target_link_libraries(zeltrix_pch_core PRIVATE Qt6::Core)
target_link_libraries(zeltrix_pch_widgets PRIVATE Qt6::Widgets)

# Whether `target` links Qt module `module` (Qt6::Core, Qt6::Widgets), directly or through the
# project's own libraries.
function(zeltrix_links_qt target module result)
    set(seen "")
    set(queue ${target})
    set(found OFF)
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current STREQUAL module)
            set(found ON)
            break()
        endif()
        if(NOT TARGET ${current} OR current MATCHES "::")
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            if(NOT link MATCHES "^\\$<")
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

function(zeltrix_targets_in directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        zeltrix_targets_in(${subdirectory} more)
        list(APPEND targets ${more})
    endforeach()
    set(${result} ${targets} PARENT_SCOPE)
endfunction()

zeltrix_targets_in(${PROJECT_SOURCE_DIR} zeltrix_all_targets)
foreach(target IN LISTS zeltrix_all_targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$"
       OR target MATCHES "^zeltrix_pch_")
        continue()
    endif()
    zeltrix_links_qt(${target} Qt6::Widgets widgets)
    zeltrix_links_qt(${target} Qt6::Core core)
    if(widgets)
        target_precompile_headers(${target} REUSE_FROM zeltrix_pch_widgets)
    elseif(core)
        target_precompile_headers(${target} REUSE_FROM zeltrix_pch_core)
    else()
        continue()
    endif()
    target_compile_options(${target} PRIVATE -pthread)
endforeach()
