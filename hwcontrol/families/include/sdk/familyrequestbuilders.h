// The request builders of the reflectometer, VU371, ZE3146, Pelvar and Vi4817 families, in one include.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/h29requestbuilder.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/pelvarrequestbuilders.h>
#include <sdk/reflectrequestbuilder.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vu371requestbuilder.h>
#include <sdk/wd73requestbuilder.h>
#include <sdk/ze3146requestbuilder.h>
