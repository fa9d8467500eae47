"""The picture every background fixture beside this file holds: 7 x 5
pixels (an odd width, so every form pads its rows), no two rows alike and
no row alike read backwards, so that a flip shows. Its components are 0,
239, 247 and 255 alone: those come back exactly from the 5- and 6-bit
channels of a 16-bit picture, whichever way a writer rounds."""

COLOURS = [(0, 239, 255), (255, 0, 239), (239, 255, 0), (0, 0, 247),
           (247, 0, 0), (0, 247, 239), (255, 255, 247), (239, 0, 255)]
WIDTH, HEIGHT = 7, 5


def eight(x, y):
    """The picture in eight colours: the fixtures of 4 bits and more."""
    return COLOURS[(x + 3 * y) % 8]


def two(x, y):
    """The picture in two colours: the 1-bit fixtures."""
    return COLOURS[(x + 3 * y) % 2 * 7]


def rows(pixel):
    return [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
