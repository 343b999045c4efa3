// The album screens' pictures: `registerAlbumScreensResources` registers the
// resource folder "album" (its manifest lists the cards, squares, marks and
// placeholders of the timeline and the album lists) once per process; the
// album kit's views call it before they load a picture.
//
// Threads: any (once). Ownership: none. Failure: none.
#pragma once

void registerAlbumScreensResources();
