#!/usr/bin/env python3
"""Writes ProductList.plist, the print kit's product catalogue, beside this script.

One row per product of the print service: the kit's product id
("sdkProductId", what a client project names as its product type), the
service's merchandise id ("mrchId"), the delivery option ("MO" mail order,
"M4M" mail for me, or none for both), the countries ("ALL" for every one),
the kind of client project ("sdkCategory"), the stem of the localisation
keys ("sdkProductName") and the English display texts the kit falls back on.

The merchandise ids are the ones the local print service offers. One row
writes its merchandise id as text, as some exports of the catalogue do; the
kit reads both forms.

Run: python3 resources/print/make_product_list.py
"""
import os
import plistlib

PRODUCTS = [
    dict(mrchId=1001, sdkProductId=1, sdkProductName="PRINTS_4X6", sdkCategory="prints",
         deliveryOption="MO", countries=["CN"], soldInSetsOf=1,
         displayName="4x6 Print", displayNamePlural="4x6 Prints", displaySize="4 x 6 in"),
    dict(mrchId=1003, sdkProductId=1, sdkProductName="PRINTS_4X6_M4M", sdkCategory="prints",
         deliveryOption="M4M", countries=["ALL"], soldInSetsOf=1,
         displayName="4x6 Print", displayNamePlural="4x6 Prints", displaySize="4 x 6 in"),
    dict(mrchId="1002", sdkProductId=2, sdkProductName="PRINTS_5X7", sdkCategory="prints",
         countries=["CN", "US"], soldInSetsOf=1,
         displayName="5x7 Print", displayNamePlural="5x7 Prints", displaySize="5 x 7 in"),
    dict(mrchId=16356, sdkProductId=1000, sdkProductName="FLAT_CARD_5X7", sdkCategory="card",
         deliveryOption="MO", countries=["ALL"], soldInSetsOf=10,
         displayName="5x7 Flat Card", displayNamePlural="5x7 Flat Cards", displaySize=""),
    dict(mrchId=70568, sdkProductId=2000, sdkProductName="BOOK_5X7", sdkCategory="book",
         deliveryOption="MO", countries=["ALL"], soldInSetsOf=1,
         displayName="5x7 Photo Book", displayNamePlural="5x7 Photo Books", displaySize="5 x 7 in"),
    dict(mrchId=40050, sdkProductId=4005, sdkProductName="FRAMED_PRINT_8X10", sdkCategory="singleImageItem",
         deliveryOption="MO", countries=["CN"], soldInSetsOf=1,
         displayName="8x10 Framed Print", displayNamePlural="8x10 Framed Prints", displaySize="8 x 10 in"),
]


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ProductList.plist")
    with open(path, "wb") as f:
        plistlib.dump({"GLWProducts": PRODUCTS}, f, fmt=plistlib.FMT_XML, sort_keys=True)


if __name__ == "__main__":
    main()
