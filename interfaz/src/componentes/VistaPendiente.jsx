// Holds the place of a full view that this version does not have yet.
export function VistaPendiente({ titulo, texto }) {
  return (
    <div class="vista-pendiente">
      <h2>{titulo}</h2>
      {texto && <p>{texto}</p>}
    </div>
  );
}
