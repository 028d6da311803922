// The maker's details that the footer, the about page and the imprint show. The maker is a
// placeholder company on reserved ".example" domains until the real details are filled in.
export const PRODUCT_NAME = "Zarvo Photo Studio";
export const PRODUCT_WEB_URL = "https://zarvo.example";

export const MAKER_NAME = "Velmora Labs";
export const MAKER_BRAND_LINE = "Velmora Labs · Focused AI Products";
export const MAKER_WEB_URL = "https://velmora.example";
export const MAKER_CONTACT_EMAIL = "hello@velmora.example";

export const OTHER_PRODUCT_NAME = "Velmora Ledger";
export const OTHER_PRODUCT_URL = "https://ledger.velmora.example";

// How the desktop program names itself in the page's messages about desktop-only commands.
export const DESKTOP_SHELL_NAME = "Zarvo Desktop";
