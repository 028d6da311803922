export default function AuthCallbackPage() {
  return <main className="zarvo-shell" />;
}
