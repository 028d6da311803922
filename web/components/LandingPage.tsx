"use client";

export function LandingPage() {
  return <main className="zarvo-shell" />;
}
