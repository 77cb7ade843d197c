// The whole core layer.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velglobal.h>
#include <velcore/velhash.h>
#include <velcore/veliodevice.h>
#include <velcore/vellogging.h>
#include <velcore/velregularexpression.h>
#include <velcore/velstring.h>
#include <velcore/velstringconverter.h>
#include <velcore/veltextstream.h>
#include <velcore/veltranslate.h>
#include <velcore/velxmlstreamreader.h>
#include <velcore/velxmlutils.h>
