import type { NextConfig } from "next";

// The page is embedded in the desktop program and served from its own scheme, so it must be a
// plain static export with no server-side image optimisation.
const nextConfig: NextConfig = {
  output: "export",
  images: { unoptimized: true },
  poweredByHeader: false,
};

export default nextConfig;
